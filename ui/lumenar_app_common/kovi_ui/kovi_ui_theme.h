// The kit's theme: the dark palette, the text styles and the settings that every control of the
// kit and every screen draws with. One object for the life of the process, created on first use.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class KoviUITheme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  // The asset font families. Each is drawn at one fixed weight (and italic for BookItalic).
  enum Family { GothamLight, GothamBook, GothamBookItalic, GothamMedium, RobotoCondensed, RobotoMono };
  Q_ENUM(Family)

  // Palette, by role.
  Q_PROPERTY(QColor windowBackground MEMBER windowBackground_ CONSTANT)
  Q_PROPERTY(QColor surface MEMBER surface_ CONSTANT)
  Q_PROPERTY(QColor disabled MEMBER disabled_ CONSTANT)
  Q_PROPERTY(QColor track MEMBER track_ CONSTANT)
  Q_PROPERTY(QColor outlineDisabled MEMBER outlineDisabled_ CONSTANT)
  Q_PROPERTY(QColor labelDisabled MEMBER labelDisabled_ CONSTANT)
  Q_PROPERTY(QColor fieldLabel MEMBER fieldLabel_ CONSTANT)
  Q_PROPERTY(QColor secondaryText MEMBER secondaryText_ CONSTANT)
  Q_PROPERTY(QColor bodyText MEMBER bodyText_ CONSTANT)
  Q_PROPERTY(QColor hoverText MEMBER hoverText_ CONSTANT)
  Q_PROPERTY(QColor primaryBlue MEMBER primaryBlue_ CONSTANT)
  Q_PROPERTY(QColor hoverBlue MEMBER hoverBlue_ CONSTANT)
  Q_PROPERTY(QColor pressedBlue MEMBER pressedBlue_ CONSTANT)
  Q_PROPERTY(QColor accentBlue MEMBER accentBlue_ CONSTANT)
  Q_PROPERTY(QColor outlinedLabel MEMBER outlinedLabel_ CONSTANT)
  Q_PROPERTY(QColor outlinedLabelActive MEMBER outlinedLabelActive_ CONSTANT)
  Q_PROPERTY(QColor danger MEMBER danger_ CONSTANT)
  Q_PROPERTY(QColor success MEMBER success_ CONSTANT)
  Q_PROPERTY(QColor warning MEMBER warning_ CONSTANT)
  Q_PROPERTY(QColor tooltip MEMBER tooltip_ CONSTANT)

  // Theme settings.
  Q_PROPERTY(bool useMaterial3 MEMBER useMaterial3_ CONSTANT)
  Q_PROPERTY(QColor seedColor MEMBER seedColor_ CONSTANT)
  Q_PROPERTY(QColor schemePrimary MEMBER schemePrimary_ CONSTANT)
  Q_PROPERTY(QColor schemeOnSurface MEMBER schemeOnSurface_ CONSTANT)
  Q_PROPERTY(QColor schemeOnSurfaceVariant MEMBER schemeOnSurfaceVariant_ CONSTANT)
  Q_PROPERTY(QColor schemeShadow MEMBER schemeShadow_ CONSTANT)
  Q_PROPERTY(bool schemeIsDark MEMBER schemeIsDark_ CONSTANT)
  Q_PROPERTY(QColor scaffoldBackground MEMBER windowBackground_ CONSTANT)
  Q_PROPERTY(QColor dialogBackground MEMBER surface_ CONSTANT)
  Q_PROPERTY(QColor disabledColor MEMBER disabled_ CONSTANT)
  Q_PROPERTY(QColor radioFillDisabled MEMBER fieldLabel_ CONSTANT)
  Q_PROPERTY(QColor radioFillSelected MEMBER primaryBlue_ CONSTANT)
  Q_PROPERTY(QColor radioFill MEMBER secondaryText_ CONSTANT)
  Q_PROPERTY(QColor cursorColor MEMBER white_ CONSTANT)
  Q_PROPERTY(QColor selectionColor MEMBER fieldLabel_ CONSTANT)
  Q_PROPERTY(qreal scrollbarThickness MEMBER scrollbarThickness_ CONSTANT)
  Q_PROPERTY(qreal scrollbarRadius MEMBER scrollbarRadius_ CONSTANT)
  Q_PROPERTY(QColor scrollbarThumb MEMBER labelDisabled_ CONSTANT)
  Q_PROPERTY(QColor scrollbarTrack MEMBER scrollbarTrack_ CONSTANT)
  Q_PROPERTY(qreal scrollbarMinThumbLength MEMBER scrollbarMinThumbLength_ CONSTANT)
  Q_PROPERTY(qreal toggleMinWidth MEMBER toggleMinWidth_ CONSTANT)
  Q_PROPERTY(qreal toggleMinHeight MEMBER toggleMinHeight_ CONSTANT)
  Q_PROPERTY(QColor toggleLabel MEMBER secondaryText_ CONSTANT)
  Q_PROPERTY(QColor toggleSelectedLabel MEMBER white_ CONSTANT)
  Q_PROPERTY(QColor toggleFill MEMBER track_ CONSTANT)
  Q_PROPERTY(qreal toggleRadius MEMBER toggleRadius_ CONSTANT)
  Q_PROPERTY(qreal toggleBorderWidth MEMBER toggleBorderWidth_ CONSTANT)
  Q_PROPERTY(qreal listTileRadius MEMBER listTileRadius_ CONSTANT)
  Q_PROPERTY(qreal listTileHorizontalPadding MEMBER listTileHorizontalPadding_ CONSTANT)
  Q_PROPERTY(qreal listTileTitleGap MEMBER listTileTitleGap_ CONSTANT)
  Q_PROPERTY(QColor bottomSheetBackground MEMBER surface_ CONSTANT)
  Q_PROPERTY(QColor dragHandleColor MEMBER outlineDisabled_ CONSTANT)
  Q_PROPERTY(QColor popupMenuSurfaceTint MEMBER white_ CONSTANT)
  Q_PROPERTY(QFont defaultFont READ defaultFont CONSTANT)
  // The id of the tinted-icon provider, installed in every engine that uses the theme.
  Q_PROPERTY(QString iconProvider READ iconProvider CONSTANT)

 public:
  static KoviUITheme* instance();
  static KoviUITheme* create(QQmlEngine*, QJSEngine*);

  // Maps the asset families onto the Debian fonts that stand in for them. Idempotent.
  static void InstallFontSubstitutions();

  // A text style: the family at its weight, pixel-sized (so the desktop's text scale has no
  // effect), with the letter spacing given, or -2.5 % of the size when none is given.
  Q_INVOKABLE static QFont font(Family family, qreal pixelSize, qreal letterSpacing);
  Q_INVOKABLE static QFont font(Family family, qreal pixelSize);

  // Width of the text laid out on one line in the font, in logical pixels.
  Q_INVOKABLE static qreal textWidth(const QString& text, const QFont& font);
  // Whether the text, wrapped at `maxWidth`, needs more than `maxLines` lines.
  Q_INVOKABLE static bool textExceeds(const QString& text, const QFont& font, qreal maxWidth, int maxLines);
  // The size the text takes wrapped at `maxWidth` (lines broken at blanks, line feeds kept).
  Q_INVOKABLE static QSizeF wrappedTextSize(const QString& text, const QFont& font, qreal maxWidth);

  QFont defaultFont() const { return font(GothamBook, 14); }
  QString iconProvider() const;

 private:
  // One theme for the process: QML takes it through create(), C++ through instance().
  KoviUITheme();

  QColor windowBackground_{0xFF1E1F21};
  QColor surface_{0xFF33333C};
  QColor disabled_{0xFF25262C};
  QColor track_{0xFF3C3D48};
  QColor outlineDisabled_{0xFF525362};
  QColor labelDisabled_{0xFF6D6F81};
  QColor fieldLabel_{0xFF868692};
  QColor secondaryText_{0xFF9595A1};
  QColor bodyText_{0xFFB9BACB};
  QColor hoverText_{0xFFE8E9F1};
  QColor primaryBlue_{0xFF1E6FF1};
  QColor hoverBlue_{0xFF1E83FF};
  QColor pressedBlue_{0xFF336ECC};
  QColor accentBlue_{0xFF3D84F3};
  QColor outlinedLabel_{0xFF5A9BFF};
  QColor outlinedLabelActive_{0xFF98BBF3};
  QColor danger_{0xFFEA4645};
  QColor success_{0xFF69E388};
  QColor warning_{0xFFF5BE32};
  QColor tooltip_{0xFF9570E3};
  QColor white_{0xFFFFFFFF};

  bool useMaterial3_ = true;
  // The light scheme that the tonal algorithm gives for the deep-purple seed; only the roles
  // below are read by the kit.
  QColor seedColor_{0xFF673AB7};
  QColor schemePrimary_{0xFF6F43C0};
  QColor schemeOnSurface_{0xFF1D1B1E};
  QColor schemeOnSurfaceVariant_{0xFF49454E};
  QColor schemeShadow_{0xFF000000};
  bool schemeIsDark_ = false;

  qreal scrollbarThickness_ = 4;
  qreal scrollbarRadius_ = 8;
  QColor scrollbarTrack_ = QColor::fromRgba(0x28000000);
  qreal scrollbarMinThumbLength_ = 100;
  qreal toggleMinWidth_ = 80;
  qreal toggleMinHeight_ = 24;
  qreal toggleRadius_ = 12;
  qreal toggleBorderWidth_ = 2;
  qreal listTileRadius_ = 16;
  qreal listTileHorizontalPadding_ = 8;
  qreal listTileTitleGap_ = 6;
};

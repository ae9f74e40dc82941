// The list model of the views' lists: a new list is taken in by rows (what a view sees: the
// inserts, removals, changed roles and resets, in order), and the rows end as the new list.
#include <gtest/gtest.h>

#include <QStringList>

#include <array>
#include <tuple>

#include "lumenar_app_common/utils/row_list_model.h"

using namespace lumenar;

namespace {

struct Figure {
  QString label;
  QString value;
  static constexpr std::array kRoles{"label", "value"};
  auto fields() const { return std::tie(label, value); }
  const QString& key() const { return label; }
};

// "a=1,b=2" as rows; a bare "a" has the value "".
QList<Figure> Rows(const QString& text) {
  QList<Figure> rows;
  for (const QString& part : text.split(',', Qt::SkipEmptyParts)) {
    const QStringList pair = part.split('=');
    rows << Figure{pair[0], pair.value(1)};
  }
  return rows;
}

QString Text(const RowListModel<Figure>& model) {
  QStringList parts;
  for (const QVariant& row : rowMaps(model)) {
    const QVariantMap map = row.toMap();
    const QString value = map.value("value").toString();
    parts << map.value("label").toString() + (value.isEmpty() ? "" : "=" + value);
  }
  return parts.join(',');
}

}  // namespace

TEST(RowListModel, TakesANewListByRows) {
  struct Case {
    const char* name;
    QString before, after;
    QStringList events;
  };
  const Case cases[] = {
      {"same list", "a=1,b=2", "a=1,b=2", {}},
      {"one value in the middle", "a=1,b=2,c=3", "a=1,b=5,c=3", {"change 1-1 value"}},
      {"new row at the head", "b,c", "a,b,c", {"insert 0-0"}},
      {"rows in the middle", "a,d", "a,b,c,d", {"insert 1-2"}},
      {"rows at the end", "a", "a,b,c", {"insert 1-2"}},
      {"row gone from the middle", "a,b,c", "a,c", {"remove 1-1"}},
      {"rows gone from the end", "a,b,c", "a", {"remove 1-2"}},
      {"row moved to the head", "a,b,c,d", "c,a,b,d", {"insert 0-0", "remove 3-3"}},
      // A capped list, newest first: the newest in at the head, the oldest out at the end.
      {"capped list", "c,b,a", "d,c,b", {"insert 0-0", "remove 3-3"}},
      {"a row's key changed in place", "a,b,c", "a,x,c", {"change 1-1 label"}},
      {"from empty", "", "a,b", {"insert 0-1"}},
      {"to empty", "a,b", "", {"remove 0-1"}},
      {"nothing kept", "a,b,c", "x,y", {"reset"}},
  };
  for (const Case& c : cases) {
    RowListModel<Figure> model;
    model.setRows(Rows(c.before));
    QStringList events;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&](const QModelIndex&, int first, int last) { events << QString("insert %1-%2").arg(first).arg(last); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                     [&](const QModelIndex&, int first, int last) { events << QString("remove %1-%2").arg(first).arg(last); });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                     [&](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                       QStringList names;
                       for (int role : roles) names << QString::fromUtf8(model.roleNames().value(role));
                       events << QString("change %1-%2 %3").arg(from.row()).arg(to.row()).arg(names.join('+'));
                     });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&] { events << "reset"; });
    model.setRows(Rows(c.after));
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(Text(model), c.after) << c.name;
  }
}

// Repeated keys (a log may hold the same line twice): whatever the steps, the rows end as the
// new list, and a view that followed the steps holds the same rows.
TEST(RowListModel, RepeatedKeysEndAsTheNewList) {
  const std::pair<QString, QString> cases[] = {
      {"x,x,y", "x,y,x"}, {"x,y,x,y", "y,x,y,x"}, {"x,x,x", "x"}, {"y,x", "x,x,y,y"}, {"x,y,z", "z,y,x"}};
  for (const auto& [before, after] : cases) {
    RowListModel<Figure> model;
    model.setRows(Rows(before));
    // The view's copy, kept by the model's signals alone.
    QStringList view = before.split(',', Qt::SkipEmptyParts);
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, [&](const QModelIndex&, int first, int last) {
      for (int r = first; r <= last; ++r) view.insert(r, model.at(r).label);
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                     [&](const QModelIndex&, int first, int last) { view.remove(first, last - first + 1); });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                     [&](const QModelIndex& from, const QModelIndex&, const QList<int>&) { view[from.row()] = model.at(from.row()).label; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&] {
      view.clear();
      for (const Figure& row : model.rows()) view << row.label;
    });
    model.setRows(Rows(after));
    EXPECT_EQ(Text(model), after) << before.toStdString();
    EXPECT_EQ(view.join(','), after) << before.toStdString();
  }
}

TEST(RowListModel, RowsByRoleName) {
  RowListModel<Figure> model;
  model.setRows(Rows("Status=Playing,Bitrate=5k"));
  const QHash<int, QByteArray> roles = model.roleNames();
  EXPECT_EQ(roles.value(RowListModel<Figure>::kFirstRole), "label");
  EXPECT_EQ(roles.value(RowListModel<Figure>::kFirstRole + 1), "value");
  EXPECT_EQ(model.data(model.index(1), RowListModel<Figure>::kFirstRole + 1).toString(), "5k");
  EXPECT_FALSE(model.data(model.index(2), RowListModel<Figure>::kFirstRole).isValid());  // past the end
  // One row replaced: told changed in the roles that differ only.
  QList<int> changed;
  QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                   [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) { changed = roles; });
  model.setRow(0, Figure{"Status", "Stopped"});
  EXPECT_EQ(changed, QList<int>{RowListModel<Figure>::kFirstRole + 1});
}

// RowListModel: a list the views show, as a list model with one named role per field of its
// row type. A new list is taken in by rows: rows whose key stays are kept (and told changed in
// the roles whose values differ), rows gone are removed and new ones inserted where they
// stand, so that a view keeps its delegates, their state and its scroll position. A list that
// keeps no row of the one before is taken in by a reset.
//
// A row type names its roles and gives its fields in the same order, and says which value
// identifies a row from one list to the next:
//   struct FigureRow {
//     QString label, value;
//     static constexpr std::array kRoles{"label", "value"};
//     auto fields() const { return std::tie(label, value); }
//     const QString& key() const { return label; }
//   };
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <tuple>
#include <utility>

namespace lumenar {

template <class Row>
class RowListModel : public QAbstractListModel {
 public:
  explicit RowListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  static constexpr int kFirstRole = Qt::UserRole + 1;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.parent().isValid() || index.row() >= rows_.size()) return {};
    return field(rows_[index.row()], role - kFirstRole);
  }

  QHash<int, QByteArray> roleNames() const override {
    QHash<int, QByteArray> names;
    for (int i = 0; i < static_cast<int>(Row::kRoles.size()); ++i) names.insert(kFirstRole + i, Row::kRoles[i]);
    return names;
  }

  const QList<Row>& rows() const { return rows_; }
  qsizetype size() const { return rows_.size(); }
  const Row& at(qsizetype i) const { return rows_[i]; }

  // Takes in the new list by rows (see above).
  void setRows(const QList<Row>& next) {
    if (!rows_.isEmpty() && !next.isEmpty() && !sharesAKey(next)) {
      beginResetModel();
      rows_ = next;
      endResetModel();
      return;
    }
    // rows_[0, i) equals next[0, j) at the top of every turn; i == j throughout.
    qsizetype i = 0;
    const qsizetype n = next.size();
    while (i < n) {
      if (i < rows_.size() && rows_[i].key() == next[i].key()) {
        replace(i, next[i]);
        ++i;
        continue;
      }
      // The row that comes next further down (the rows before it are gone), or the row here
      // further down the new list (the rows before it are new): the nearer one wins.
      const qsizetype down = findKey(rows_, next[i].key(), i + 1);
      const qsizetype later = i < rows_.size() ? findKey(next, rows_[i].key(), i + 1) : -1;
      if (down >= 0 && (later < 0 || down - i <= later - i)) {
        removeAt(i, down - i);
      } else if (later >= 0) {
        insertAt(i, next.mid(i, later - i));
        i = later;
      } else if (i < rows_.size()) {
        replace(i, next[i]);
        ++i;
      } else {
        insertAt(i, next.mid(i));
        i = n;
      }
    }
    if (rows_.size() > n) removeAt(n, rows_.size() - n);
  }

  // Row i replaced; told changed in the roles that differ.
  void setRow(qsizetype i, const Row& row) {
    if (i >= 0 && i < rows_.size()) replace(i, row);
  }

  void insertAt(qsizetype at, const QList<Row>& rows) {
    if (rows.isEmpty() || at < 0 || at > rows_.size()) return;
    beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at + rows.size() - 1));
    for (qsizetype k = 0; k < rows.size(); ++k) rows_.insert(at + k, rows[k]);
    endInsertRows();
  }

  void removeAt(qsizetype at, qsizetype count) {
    if (count <= 0 || at < 0 || at + count > rows_.size()) return;
    beginRemoveRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at + count - 1));
    rows_.remove(at, count);
    endRemoveRows();
  }

  void reset(const QList<Row>& rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
  }

 private:
  static constexpr int kFieldCount = static_cast<int>(std::tuple_size_v<decltype(std::declval<const Row&>().fields())>);

  static QVariant field(const Row& row, int i) {
    QVariant out;
    int k = 0;
    std::apply([&](const auto&... value) { ((k++ == i ? void(out = QVariant::fromValue(value)) : void()), ...); },
               row.fields());
    return out;
  }

  static bool fieldEqual(const Row& a, const Row& b, int i) {
    bool equal = true;
    int k = 0;
    std::apply(
        [&](const auto&... left) {
          std::apply([&](const auto&... right) { ((k++ == i ? void(equal = left == right) : void()), ...); },
                     b.fields());
        },
        a.fields());
    return equal;
  }

  template <class Key>
  static qsizetype findKey(const QList<Row>& rows, const Key& key, qsizetype from) {
    for (qsizetype k = from; k < rows.size(); ++k) {
      if (rows[k].key() == key) return k;
    }
    return -1;
  }

  bool sharesAKey(const QList<Row>& next) const {
    using Key = std::decay_t<decltype(std::declval<const Row&>().key())>;
    QSet<Key> keys;
    for (const Row& row : rows_) keys.insert(row.key());
    for (const Row& row : next) {
      if (keys.contains(row.key())) return true;
    }
    return false;
  }

  void replace(qsizetype i, const Row& row) {
    QList<int> changed;
    for (int f = 0; f < kFieldCount; ++f) {
      if (!fieldEqual(rows_[i], row, f)) changed << kFirstRole + f;
    }
    if (changed.isEmpty()) return;
    rows_[i] = row;
    const QModelIndex at = index(static_cast<int>(i));
    emit dataChanged(at, at, changed);
  }

  QList<Row> rows_;
};

// A model's rows as maps from role name to value, in row order: for checks, and for code that
// reads a row whole.
inline QVariantList rowMaps(const QAbstractItemModel& model) {
  const QHash<int, QByteArray> roles = model.roleNames();
  QVariantList out;
  for (int r = 0; r < model.rowCount(); ++r) {
    QVariantMap row;
    for (auto role = roles.constBegin(); role != roles.constEnd(); ++role) {
      if (role.key() >= Qt::UserRole) row.insert(QString::fromUtf8(role.value()), model.data(model.index(r, 0), role.key()));
    }
    out << row;
  }
  return out;
}

}  // namespace lumenar

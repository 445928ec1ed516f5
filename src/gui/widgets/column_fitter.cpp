/*
 * Keeps table columns fitted to their contents. Model signals call ContentsChanged, which queues a
 * single FitAutomatic. Apply measures each column through MeasureColumn and sets its width.
 * userSet_ is the state shared by all paths: drag resizes add columns to it, while double clicks
 * and FitColumn remove them. The header viewport's event filter and the applying_ counter separate
 * the user's drags from the fitter's own width changes.
 */
#include "widgets/column_fitter.h"

#include <QEvent>
#include <QHeaderView>
#include <QStringList>
#include <QTableView>
#include <algorithm>

#include "qt_hooks/exception_display.h"

ColumnFitter::ColumnFitter(QTableView* view, Measure measure)
    : QObject(view), view_(view), measure_(std::move(measure)) {
    if (QAbstractItemModel* model = view->model()) {
        auto changed = [this] { ContentsChanged(); };
        connect(model, &QAbstractItemModel::dataChanged, this, changed);
        connect(model, &QAbstractItemModel::rowsInserted, this, changed);
        connect(model, &QAbstractItemModel::columnsInserted, this, changed);
        connect(model, &QAbstractItemModel::modelReset, this, changed);
        connect(model, &QAbstractItemModel::layoutChanged, this, changed);
        connect(model, &QAbstractItemModel::headerDataChanged, this, changed);
    }
    QHeaderView* header = view->horizontalHeader();
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int col) { RunGuarded([&] { FitColumn(col); }); });
    connect(header, &QHeaderView::sectionResized, this, [this](int col, int, int) {
        // A resize counts as the user's only while a mouse button is held on the header and the
        // fitter is not setting the width itself.
        if (headerPressed_ && applying_ == 0) userSet_.insert(col);
    });
    header->viewport()->installEventFilter(this);
    headerViewport_ = header->viewport();
    // Queues the first fit for contents already in the model.
    ContentsChanged();
}

void ColumnFitter::SetUserSet(int col, bool set) {
    if (set)
        userSet_.insert(col);
    else
        userSet_.erase(col);
}

QString ColumnFitter::UserSetText() const {
    QString text;
    for (int col : userSet_) text += QString::number(col) + QLatin1Char(' ');
    return text;
}

void ColumnFitter::SetUserSetText(const QString& text) {
    userSet_.clear();
    // Skipping empty parts handles the trailing blank. For example, "1 4 " gives {1, 4} and "x -2
    // 3" gives {3}.
    for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int col = part.toInt(&ok);
        if (ok && col >= 0) userSet_.insert(col);
    }
}

void ColumnFitter::FitAutomatic() {
    // pending_ is cleared before fitting, so changes made during the fit queue another pass.
    pending_ = false;
    const QAbstractItemModel* model = view_->model();
    if (!model) return;
    for (int col = 0; col < model->columnCount(); ++col)
        if (!IsUserSet(col)) Apply(col);
}

void ColumnFitter::FitColumn(int col) {
    userSet_.erase(col);
    Apply(col);
}

void ColumnFitter::ContentsChanged() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { RunGuarded([this] { FitAutomatic(); }); }, Qt::QueuedConnection);
}

void ColumnFitter::UserResized(int col) {
    userSet_.insert(col);
}

void ColumnFitter::Apply(int col) {
    // A hidden column stays hidden: showing it is the user's choice.
    if (view_->isColumnHidden(col) || view_->columnWidth(col) <= 0) return;
    const Need need = MeasureColumn(col);
    const int now = view_->columnWidth(col);
    // An empty column never narrows. For example, with a 60-pixel title and a current width of 120
    // it stays 120; once it holds values and needs 80, it shrinks to 80.
    if (need.width <= 0 || need.width == now || (!need.values && need.width < now)) return;
    ++applying_;
    view_->setColumnWidth(col, need.width);
    --applying_;
}

ColumnFitter::Need ColumnFitter::MeasureColumn(int col) const {
    if (measure_) return measure_(col);
    const QAbstractItemModel* model = view_->model();
    if (!model) return {};
    const QHeaderView* header = view_->horizontalHeader();
    // A hidden header adds no title width.
    const int title = header->isHidden() ? 0 : header->sectionSizeHint(col);
    if (model->rowCount() == 0) return {title, false};
    // The view's measure of its values (public as the item view's, protected as the table's).
    const QAbstractItemView* items = view_;
    return {std::max(title, items->sizeHintForColumn(col)), true};
}

bool ColumnFitter::eventFilter(QObject* watched, QEvent* event) {
    // Only the pointer is compared: the filter also sees events while the view is destroyed.
    if (watched == headerViewport_) {
        if (event->type() == QEvent::MouseButtonPress) headerPressed_ = true;
        if (event->type() == QEvent::MouseButtonRelease) headerPressed_ = false;
    }
    return QObject::eventFilter(watched, event);
}

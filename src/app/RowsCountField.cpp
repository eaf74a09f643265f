#include "app/RowsCountField.h"

#include "ui/grid/StringGrid.h"

#include <QLineEdit>

static_assert(MaxRowsCount == TStringGrid::MaxRowCount - 1, "the pattern's bound is the grid's less its caption row");

std::int32_t ReadRowsCount(QLineEdit *edit)
{
    const std::int32_t rows = RowsCountFromText(edit->text().toStdString());
    edit->setText(QString::number(rows));
    return rows;
}

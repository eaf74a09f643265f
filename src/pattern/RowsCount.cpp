#include "pattern/RowsCount.h"

#include "common/IntegerText.h"

#include <QLineEdit>
#include <algorithm>

std::int32_t ReadRowsCount(QLineEdit *edit)
{
    const std::int32_t rows = std::min(StrToIntDef(edit->text().toStdString(), 20), MaxRowsCount);
    edit->setText(QString::number(rows));
    return rows;
}

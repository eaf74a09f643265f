#include "app/FormLog.h"
#include "ui/window/FormLayout.h"

#include <QAbstractListModel>
#include <QCloseEvent>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The list's rows: as many as the window last set, each text fetched from the
// window when the view asks for it. No line is stored here.
class LogLinesModel : public QAbstractListModel
{
public:
    explicit LogLinesModel(TfrmLog *window) : QAbstractListModel(window), window(window) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : itemCount; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        TListItem item;
        item.Index = index.row();
        window->ListViewData(window->ListView, &item);
        return item.Caption;
    }

    void SetItemCount(int count)
    {
        if (count > itemCount) {
            beginInsertRows(QModelIndex(), itemCount, count - 1);
            itemCount = count;
            endInsertRows();
        } else if (count < itemCount) {
            beginRemoveRows(QModelIndex(), count, itemCount - 1);
            itemCount = count;
            endRemoveRows();
        }
    }

    // Every row may now stand for another line.
    void Invalidate()
    {
        if (itemCount > 0)
            emit dataChanged(index(0), index(itemCount - 1), {Qt::DisplayRole});
    }

private:
    TfrmLog *window;
    int itemCount = 0;
};

TfrmLog *frmLog = nullptr;

namespace {

constexpr std::int32_t kDefaultMaxLines = 1024;

} // namespace

TfrmLog::TfrmLog(QWidget *owner) : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName("frmLog");
    setWindowTitle("Log");
    setFont(LayoutFont("Tahoma", 11));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    setMinimumWidth(600);

    ListView = new QListView(this);
    ListView->setObjectName("ListView");
    QFont mono = LayoutFont("Courier New", 11, QFont::Monospace);
    mono.setFixedPitch(true);
    ListView->setFont(mono);
    ListView->setFrameShape(QFrame::NoFrame);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    // One height for all rows: the view then lays out 10000 rows without
    // asking for any of them.
    ListView->setUniformItemSizes(true);
    ListView->setMinimumSize(100, 50);
    QPalette listFace = ListView->palette();
    listFace.setColor(QPalette::Base, listFace.color(QPalette::Button));
    ListView->setPalette(listFace);
    listModel = new LogLinesModel(this);
    ListView->setModel(listModel);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName("pnlBottom");
    pnlBottom->setFixedHeight(36);
    btnClear = Place(new QPushButton("Clear", pnlBottom), "btnClear", 8, 8, 75, 25);
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(btnClear); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ListView, 1);
    layout->addWidget(pnlBottom);
    setTabOrder(ListView, btnClear);

    tmrUpdate = new QTimer(this);
    tmrUpdate->setObjectName("tmrUpdate");
    tmrUpdate->setInterval(250);
    connect(tmrUpdate, &QTimer::timeout, this, [this] { tmrUpdateTimer(tmrUpdate); });
    tmrUpdate->start();

    resize(742, 323);
    CentreWindow(this, CentreArea::Desktop);
}

TfrmLog::~TfrmLog()
{
    // The view must not ask for rows while the lines go away.
    ListView->setModel(nullptr);
}

void TfrmLog::AddLine(const char *line)
{
    ScopedLock<Mutex> lock(linesMutex);
    lines.emplace_back(line != nullptr ? line : "");
    if (lines.size() > static_cast<std::size_t>(maxLines.load()))
        lines.pop_front();
    linesChanged = true;
}

void TfrmLog::SetMaxLines(std::int32_t count)
{
    maxLines = count < 0 ? kDefaultMaxLines : count;
}

void TfrmLog::tmrUpdateTimer(QObject * /*Sender*/)
{
    if (!isVisible() || !linesChanged)
        return;
    ScopedLock<Mutex> lock(linesMutex);
    RefreshListView(static_cast<int>(lines.size()));
    linesChanged = false;
}

void TfrmLog::ListViewData(QObject * /*Sender*/, TListItem *Item)
{
    ScopedLock<Mutex> lock(linesMutex);
    if (Item->Index >= 0 && static_cast<std::size_t>(Item->Index) < lines.size())
        Item->Caption = QString::fromLocal8Bit(lines[static_cast<std::size_t>(Item->Index)]);
}

void TfrmLog::btnClearClick(QObject * /*Sender*/)
{
    ScopedLock<Mutex> lock(linesMutex);
    lines.clear();
    RefreshListView(0);
}

void TfrmLog::FormClose(QObject * /*Sender*/)
{
    // Nothing of its own: closing only hides the window, and its lines stay.
}

void TfrmLog::closeEvent(QCloseEvent *event)
{
    FormClose(this);
    event->accept();
}

void TfrmLog::RefreshListView(int itemCount)
{
    listModel->SetItemCount(itemCount);
    listModel->Invalidate();
}

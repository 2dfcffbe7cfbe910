/*
 * Shows a memory map as a grid of 4-pixel cells over one image built once in the constructor
 * through ZNPaintMemoryMap, with a current cell moved by mouse and keys. Every move goes through
 * SelectCell, which clamps it to the grid, repaints and emits CellSelected with the chunk number.
 * The form turns that chunk into its window caption from its own copy of the report.
 */
#include "ZNMemoryMapForm.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

TZNMemoryMapGrid::TZNMemoryMapGrid(const TMemoryMapEx &AMap, QWidget *AParent)
    : QWidget(AParent), FImage(MapImage(AMap))
{
    setFixedSize(ColCount * CellSize, RowCount * CellSize);
    setFocusPolicy(Qt::StrongFocus);
}

QImage TZNMemoryMapGrid::MapImage(const TMemoryMapEx &AMap)
{
    // Drawn at its size: a scaled drawing does not keep every cell 4 pixels wide.
    QImage image(ZN_MAP_PICTURE_WIDTH, ZN_MAP_PICTURE_HEIGHT, QImage::Format_RGB32);
    // bits() is handed over as 32-bit pixels, and bytesPerLine / 4 gives the row stride in pixels,
    // which may be more than the width.
    ZNPaintMemoryMap(AMap, reinterpret_cast<std::uint32_t *>(image.bits()), image.bytesPerLine() / 4);
    return image;
}

void TZNMemoryMapGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, FImage);
    // The current cell: outlined in black, filled with its colour.
    painter.setPen(Qt::black);
    // The brush takes the colour of the cell's top-left pixel, so the filled outline keeps the
    // cell's colour. The rectangle is CellSize - 1 wide because a one-pixel pen adds a pixel,
    // which makes it exactly CellSize.
    painter.setBrush(QColor::fromRgb(FImage.pixel(FCol * CellSize, FRow * CellSize)));
    painter.drawRect(FCol * CellSize, FRow * CellSize, CellSize - 1, CellSize - 1);
}

void TZNMemoryMapGrid::SelectCell(int ACol, int ARow)
{
    // Clamping lets the arrow and page keys run past an edge: PageUp in row 5 lands on row 0, and
    // Left in column 0 stays put.
    FCol = qBound(0, ACol, ColCount - 1);
    FRow = qBound(0, ARow, RowCount - 1);
    update();
    // The signal is emitted even when the clamped cell is the one already current.
    emit CellSelected(Current());
}

void TZNMemoryMapGrid::mousePressEvent(QMouseEvent *AEvent)
{
    const QPoint at = AEvent->position().toPoint();
    const int col = at.x() / CellSize;
    const int row = at.y() / CellSize;
    // Integer division truncates toward zero, so x = -3 would give column 0; the sign tests keep
    // clicks outside the grid from selecting anything.
    if (at.x() >= 0 && at.y() >= 0 && col < ColCount && row < RowCount)
        SelectCell(col, row);
}

void TZNMemoryMapGrid::keyPressEvent(QKeyEvent *AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Left: SelectCell(FCol - 1, FRow); break;
    case Qt::Key_Right: SelectCell(FCol + 1, FRow); break;
    case Qt::Key_Up: SelectCell(FCol, FRow - 1); break;
    case Qt::Key_Down: SelectCell(FCol, FRow + 1); break;
    case Qt::Key_Home: SelectCell(0, FRow); break;
    case Qt::Key_End: SelectCell(ColCount - 1, FRow); break;
    case Qt::Key_PageUp: SelectCell(FCol, FRow - 16); break;
    case Qt::Key_PageDown: SelectCell(FCol, FRow + 16); break;
    // Any other key goes to QWidget, so Escape reaches the form's handler.
    default: QWidget::keyPressEvent(AEvent); return;
    }
}

TMemoryMapForm::TMemoryMapForm(const TZNMemoryReport &AReport, QWidget *AParent)
    : QWidget(AParent, Qt::Window), FReport(AReport)
{
    setObjectName(QStringLiteral("MemoryMapForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Карта памяти"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FGrid = new TZNMemoryMapGrid(FReport.Map, scroll);
    FGrid->setObjectName(QStringLiteral("MemoryMapDrawGrid"));
    scroll->setWidget(FGrid);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    resize(1031, 524);
    connect(FGrid, &TZNMemoryMapGrid::CellSelected, this, &TMemoryMapForm::MemoryMapDrawGridSelectCell);
    // Focus goes to the grid so the keys move the current cell as soon as the window opens.
    FGrid->setFocus();
}

void TMemoryMapForm::MemoryMapDrawGridSelectCell(int AChunk)
{
    // The chunk is the number Current gives, row * 256 + column.
    setWindowTitle(FReport.Caption(AChunk));
}

void TMemoryMapForm::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

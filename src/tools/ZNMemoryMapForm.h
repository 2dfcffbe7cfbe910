#pragma once

#include "ZNMemoryReport.h"

#include <QImage>
#include <QWidget>

class QScrollArea;

// The map itself: one 4 x 4 cell per 64 KB chunk of the lower 2 GB, 256
// chunks (16 MB) a row, drawn as one image; the current cell is outlined.
class TZNMemoryMapGrid : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ColCount = 256;
    static constexpr int RowCount = 128;
    static constexpr int CellSize = 4;

    explicit TZNMemoryMapGrid(const TMemoryMapEx &AMap, QWidget *AParent = nullptr);

    int Current() const { return FRow * ColCount + FCol; }
    void SelectCell(int ACol, int ARow);
    // The picture of the map, 4 x 4 pixels a chunk, as the command-line tool draws it too.
    const QImage &Image() const { return FImage; }
    static QImage MapImage(const TMemoryMapEx &AMap);

signals:
    void CellSelected(int AChunk);

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    QImage FImage;
    int FCol = 0;
    int FRow = 0;
};

// A memory-map window: it keeps its own copy of the report, so that the log
// may change or close meanwhile; the caption names the current chunk.
class TMemoryMapForm : public QWidget
{
    Q_OBJECT
public:
    explicit TMemoryMapForm(const TZNMemoryReport &AReport, QWidget *AParent = nullptr);

    TZNMemoryMapGrid *MemoryMapDrawGrid() const { return FGrid; }

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void MemoryMapDrawGridSelectCell(int AChunk);

    TZNMemoryReport FReport;
    TZNMemoryMapGrid *FGrid = nullptr;
};

#pragma once

#include <QString>

// Presents the Info text of a record of a kind that has a picture of its own.
class IVisualizer
{
public:
    virtual ~IVisualizer() = default;
    virtual void Show(const QString &AInfo) = 0;
};

// A memory report as a map of the address space, in a window of its own.
class TZNMemoryMapVisualizer : public IVisualizer
{
public:
    // Opens a new, independent map window. A malformed report throws
    // TZNMemoryReportError and opens nothing.
    void Show(const QString &AInfo) override;
};

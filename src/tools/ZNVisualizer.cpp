#include "ZNVisualizer.h"

#include "ZNCodePage.h"
#include "ZNMemoryMapForm.h"

void TZNMemoryMapVisualizer::Show(const QString &AInfo)
{
    // The report is 8-bit text in the log; the table holds it decoded.
    const TZNMemoryReport report = TZNMemoryReport::Decode(TZNCodePage::Windows1251().FromUnicode(AInfo));
    auto *form = new TMemoryMapForm(report);
    form->show();
}

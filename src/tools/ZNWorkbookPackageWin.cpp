#include "ZNWorkbookPackage.h"

// Export packs into a descriptor only where the staging file has one to
// share (see TZNStagingFile::Handle), which is never on Windows.
bool TZNWorkbookPackage::Open(const QString &, int)
{
    FError = QStringLiteral("not supported on this system");
    return false;
}

/*
 * Reports every hand-over as failed: the command text is ignored and false returned.
 */
#include "ZNFrameHandOver.h"

bool TZNFrameHandOver::SendCommand(const QString &) { return false; }

#pragma once

// Makes standard output and standard error carry the bytes written as they
// are, in UTF-8. The records' own line ends are CR LF and the JSON, TSV and
// message lines end in LF on every system, so that the output is the same
// wherever the tool runs; Windows would otherwise write every LF as CR LF.
void ZNCliBinaryStdout();

#pragma once

#include <QString>

// The system's description of its error number code (errno), as every
// message of the program shows it.
QString systemErrorText(int code);

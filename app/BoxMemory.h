#pragma once

#include "app/Notice.h"

#include <QString>

#include <new>

// Memory for the text boxes. Under a limit on the process's memory (ulimit -v),
// Qt's text layout does not survive running out in the middle of a text: it
// crashes. So a text that a box could not lay out in the memory left is
// refused before it goes in, and an allocation failure in a handler is told
// instead of ending the program.

// Whether the process can still take what a box needs to hold and lay out a
// text of this many characters, found by asking for that much memory at once
// and giving it straight back.
bool boxHasMemoryFor(qint64 characters);

// What a handler says when the memory for a text is not there.
QString notEnoughMemoryNotice();

// Runs a handler's work; when an allocation in it fails, the notice is shown
// and the window goes on, with what its boxes held.
template<typename Work> void tellingAllocationFailure(Work&& work)
{
    bool failed = false;
    try {
        work();
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    // Outside the handler that failed, whose memory is given back by now.
    if (failed) {
        popError(QStringLiteral("Error"), notEnoughMemoryNotice());
    }
}

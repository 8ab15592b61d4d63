#pragma once

#include <QGuiApplication>

// The busy cursor over every window of the program for as long as one lives: for
// work on the interface thread that can take longer than a moment. Notices are
// best shown outside its scope, so the pointer over their buttons is the usual one.
class BusyCursor
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

#pragma once

#include <QIcon>
#include <QString>

// The name of the installed desktop entry without ".desktop"; the menu's icon has the same name.
QString desktopEntryName();

// The program's icon, in every size that is installed for the menu.
QIcon programIcon();

// Ties the running program to its desktop entry, so that docks and task bars show
// the menu's icon and name, and makes the program's icon every window's icon.
void applyDesktopIdentity();

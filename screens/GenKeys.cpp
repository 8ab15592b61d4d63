#include "screens/GenKeys.h"

#include "app/Window.h"

genKeys::genKeys(Window* parent)
    : QMainWindow(parent)
{ }

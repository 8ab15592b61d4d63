#pragma once

#include <QMainWindow>

class Window;

// The key generation window (filled in by the work on key generation).
class genKeys : public QMainWindow
{
    Q_OBJECT

public:
    explicit genKeys(Window* parent);
};

#pragma once

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTextEdit>

// A drag and drop onto a text box, as the desktop delivers one from another
// program: enter, move and drop on the box's viewport, proposing a copy or
// (Shift held) a move; then the events that the box's handling of the drop
// left queued.

struct Dropped
{
    bool entered = false;
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

inline Dropped dropOn(QTextEdit* box, const QMimeData* data, QPoint at = QPoint(5, 5), bool proposeMove = false)
{
    QWidget* viewport = box->viewport();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // Shift is how a user asks a file manager to move what it drags.
    const Qt::KeyboardModifiers modifiers = proposeMove ? Qt::ShiftModifier : Qt::NoModifier;
    Dropped dropped;
    QDragEnterEvent enter(at, offered, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &enter);
    dropped.entered = enter.isAccepted();
    QDragMoveEvent move(at, offered, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(at), offered, data, Qt::LeftButton, modifiers);
    if (proposeMove && drop.proposedAction() != Qt::MoveAction) {
        qWarning("the drop proposes no move");
        return dropped;
    }
    QApplication::sendEvent(viewport, &drop);
    dropped.accepted = drop.isAccepted();
    dropped.action = drop.dropAction();
    QCoreApplication::processEvents();
    return dropped;
}

#pragma once

#include "app/Notice.h"

#include <QPair>
#include <QString>
#include <QVector>

// Records every notice instead of showing a box, for as long as it lives.
class NoticeRecorder
{
public:
    using Notice = QPair<QString, QString>; // title, text

    NoticeRecorder()
    {
        notice::setHandler([this](const QString& title, const QString& text) {
            m_notices.append({title, text});
            if (m_onNotice) {
                m_onNotice(title, text);
            }
        });
    }
    ~NoticeRecorder() { notice::setHandler({}); }
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;

    const QVector<Notice>& notices() const { return m_notices; }
    QVector<Notice> take()
    {
        QVector<Notice> taken;
        taken.swap(m_notices);
        return taken;
    }
    // Runs while a notice is "shown", i.e. before the handler that showed it goes on.
    void onNotice(std::function<void(const QString&, const QString&)> callback) { m_onNotice = std::move(callback); }

private:
    QVector<Notice> m_notices;
    std::function<void(const QString&, const QString&)> m_onNotice;
};

#pragma once

#include "app/Notice.h"

#include <QPair>
#include <QString>
#include <QVector>

#include <utility>

// Records every notice, and every question among them in their order,
// instead of showing a box, for as long as it lives. Questions take the
// answers queued with answer(), one each; a question with none queued ends
// the run.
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
        notice::setQuestionHandler([this](const QString& title, const QString& text) {
            m_notices.append({title, text});
            if (m_onNotice) {
                m_onNotice(title, text);
            }
            if (m_answers.isEmpty()) {
                qFatal("A question with no answer queued: \"%s\" / \"%s\"", qPrintable(title), qPrintable(text));
            }
            return m_answers.takeFirst();
        });
    }
    ~NoticeRecorder()
    {
        notice::setHandler({});
        notice::setQuestionHandler({});
    }
    // The answer to the next question: true for Yes.
    void answer(bool yes) { m_answers.append(yes); }
    // Answers queued and not yet asked for; they go with this call.
    int takeUnusedAnswers() { return std::exchange(m_answers, {}).size(); }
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
    QVector<bool> m_answers;
    std::function<void(const QString&, const QString&)> m_onNotice;
};

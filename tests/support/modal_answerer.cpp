/*
 * Watches for the active modal dialog on a repeating timer and answers each one once. poll records
 * the title and text in `seen`, takes the oldest queued answer, or reject when none is left, and
 * runs it through a zero-length timer. This works while the test is blocked in exec() because the
 * dialog's nested event loop still delivers timers.
 */
#include "support/modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace {
// The mark sits on the dialog itself, so a later dialog at a reused address is not mistaken for an
// answered one.
constexpr const char* kAnswered = "modal_answerer_seen";
}

ModalAnswerer::ModalAnswerer()
{
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start(10);
}

ModalAnswerer& ModalAnswerer::then(Answer answer)
{
    answers_.append(std::move(answer));
    return *this;
}

QStringList ModalAnswerer::titles() const
{
    QStringList out;
    for (const Seen& s : seen)
        out.append(s.title);
    return out;
}

void ModalAnswerer::poll()
{
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Further ticks can see the same dialog before it closes; the mark stops them from using up
    // another answer.
    if (!modal || modal->property(kAnswered).toBool() || !modal->isVisible())
        return;
    modal->setProperty(kAnswered, true);
    Seen s{modal->windowTitle(), {}};
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        s.text = box->text();
    else if (auto* input = qobject_cast<QInputDialog*>(modal))
        s.text = input->labelText();
    seen.append(s);
    Answer answer = answers_.isEmpty() ? reject() : answers_.takeFirst();
    // Answered from the event loop, not from inside this timer's slot: the answer may open
    // the next modal, whose loop needs this timer.
    QPointer<QDialog> target(modal);
    QTimer::singleShot(0, this, [target, answer] {
        if (target)
            answer(target);
    });
}

ModalAnswerer::Answer ModalAnswerer::press(QMessageBox::StandardButton button)
{
    return [button](QDialog* modal) {
        // Without that button the dialog is rejected, so the test does not hang in the modal loop.
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->button(button))
            box->button(button)->click();
        else
            modal->reject();
    };
}

ModalAnswerer::Answer ModalAnswerer::type(const QString& text)
{
    return [text](QDialog* modal) {
        if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            input->setTextValue(text);
            input->accept();
        } else {
            modal->reject();
        }
    };
}

ModalAnswerer::Answer ModalAnswerer::reject()
{
    return [](QDialog* modal) {
        // Escape, as a user would press it: a message box then answers with its escape button.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(modal, &escape);
        // A message box with no escape button ignores the key and is closed here.
        if (modal->isVisible())
            modal->reject();
    };
}

ModalAnswerer::Answer ModalAnswerer::click(const QString& text)
{
    return [text](QDialog* modal) {
        // The text must match exactly, including any "&" that marks a shortcut.
        for (QPushButton* button : modal->findChildren<QPushButton*>())
            if (button->text() == text) {
                button->click();
                return;
            }
        modal->reject();
    };
}

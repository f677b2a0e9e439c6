#pragma once
// Answers the message boxes, input dialogs and other modal dialogs that a window action
// opens while the test waits in it, in the order in which they come up.
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QDialog;

class ModalAnswerer : public QObject {
public:
    struct Seen {
        QString title;
        QString text;  // message-box text or input-dialog label; empty for other dialogs
    };
    using Answer = std::function<void(QDialog* modal)>;

    ModalAnswerer();

    // The next modal gets `answer`; with no answer queued a modal is rejected (message
    // boxes get their escape button).
    ModalAnswerer& then(Answer answer);

    static Answer press(QMessageBox::StandardButton button);  // a message-box button
    static Answer type(const QString& text);                  // an input dialog: text, then OK
    static Answer reject();
    // Clicks the dialog's push button showing `text`.
    static Answer click(const QString& text);

    QList<Seen> seen;
    QStringList titles() const;

private:
    void poll();

    QTimer timer_;
    QList<Answer> answers_;
};

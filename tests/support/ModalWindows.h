// Acting inside modal loops, for the tests of the desktop windows: a modal
// dialog runs its own loop, so a test queues what it will do once the window
// is up. Header only; the test programs that include it link Qt Widgets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace orvi::testing {

// Ends every visible dialog, so that a modal loop cannot hang a test.
inline void EndOpenDialogs() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    }
}

// Runs action on the next modal window other than `besides` (null: any),
// once it is up. When none opens within two seconds the test fails and every
// open dialog is ended.
inline void WhenOtherModalOpens(QWidget* besides, std::function<void(QWidget*)> action,
                                int tries = 400) {
    QTimer::singleShot(5, [besides, action, tries] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != besides) {
            action(modal);
        } else if (tries > 0) {
            WhenOtherModalOpens(besides, action, tries - 1);
        } else {
            ADD_FAILURE() << "no modal window opened";
            EndOpenDialogs();
        }
    });
}

// Runs action on the modal window that opens next, once it is up.
inline void WhenModalOpens(std::function<void(QWidget*)> action, int tries = 400) {
    WhenOtherModalOpens(nullptr, std::move(action), tries);
}

}  // namespace orvi::testing

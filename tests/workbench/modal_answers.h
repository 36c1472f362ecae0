// Answers the modal dialogs and message boxes that a command opens, as a user would, in the order the test
// expects them; a modal window that no answer was waiting for is recorded and closed, so a test never hangs.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>

namespace tessera::test {

// What a message box showed.
struct BoxSeen {
  QString title;
  QString text;
  QList<QMessageBox::StandardButton> buttons;
};

class ModalAnswers : public QObject {
 public:
  ModalAnswers() {
    connect(&timer_, &QTimer::timeout, this, &ModalAnswers::poll);
    timer_.start(10);
  }

  // The next message box is answered with the button, and what it showed is added to `seen`.
  void answer_box(QMessageBox::StandardButton button) {
    answers_.push_back([this, button](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) {
        unexpected.append(QStringLiteral("expected a message box, got ") + modal->metaObject()->className());
        static_cast<QDialog*>(modal)->reject();
        return;
      }
      BoxSeen s{box->windowTitle(), box->text(), {}};
      for (QAbstractButton* b : box->buttons()) s.buttons.append(box->standardButton(b));
      seen.append(s);
      box->button(button)->click();
    });
  }
  // The next file dialog chooses the file (or is cancelled when the name is empty).
  void choose_file(const QString& name) {
    answers_.push_back([this, name](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (!dialog) {
        unexpected.append(QStringLiteral("expected a file dialog, got ") + modal->metaObject()->className());
        static_cast<QDialog*>(modal)->reject();
        return;
      }
      auto* name_field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name.isEmpty() || !name_field) {
        dialog->reject();
        if (!name_field) unexpected.append(QStringLiteral("a file dialog without its name field"));
        return;
      }
      // Typed into the name field, then confirmed: the dialog checks the name as its OK button does.
      name_field->setText(name);
      static_cast<QDialog*>(dialog)->accept();
    });
  }
  // The next input dialog is given the number and confirmed (or cancelled when `accept` is false).
  void answer_input(int value, bool accept = true) {
    answers_.push_back([this, value, accept](QWidget* modal) {
      auto* dialog = qobject_cast<QInputDialog*>(modal);
      if (!dialog) {
        unexpected.append(QStringLiteral("expected an input dialog, got ") +
                          modal->metaObject()->className());
        static_cast<QDialog*>(modal)->reject();
        return;
      }
      seen.append({dialog->windowTitle(), dialog->labelText(), {}});
      dialog->setIntValue(value);
      if (accept) {
        dialog->accept();
      } else {
        dialog->reject();
      }
    });
  }
  bool all_answered() const { return answers_.empty(); }

  QList<BoxSeen> seen;
  QStringList unexpected;

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    if (answers_.empty()) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      unexpected.append(box ? box->windowTitle() + QStringLiteral(": ") + box->text()
                            : QString::fromLatin1(modal->metaObject()->className()));
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    answer(modal);
  }

  QTimer timer_;
  std::deque<std::function<void(QWidget*)>> answers_;
};

}  // namespace tessera::test

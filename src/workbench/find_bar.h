// The find and replace bar under the editor: whole word, letter case and regular expression; next, previous,
// replace, and replace all in one undo step.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QWidget>

namespace tessera::workbench {

class FindBar : public QWidget {
  Q_OBJECT
 public:
  explicit FindBar(QPlainTextEdit* editor, QWidget* parent = nullptr);

  // Shows the bar with the find field focused (and the replace row when `replace`), taking the editor's
  // selection as the text to find when it lies within a line.
  void open(bool replace);

  // Selects the next (or previous) match from the caret, going round at the document's end. False when there
  // is none (or the pattern is not a valid regular expression).
  bool find(bool forward);
  // Replaces the selection when it is a match, then finds the next one.
  bool replace_one();
  // Replaces every match as one undo step; returns how many.
  int replace_all();

  QLineEdit* find_field;
  QLineEdit* replace_field;
  QCheckBox* whole_word;
  QCheckBox* match_case;
  QCheckBox* regular_expression;
  QPushButton* next_button;
  QPushButton* previous_button;
  QPushButton* replace_button;
  QPushButton* replace_all_button;
  QPushButton* close_button;
  QLabel* message;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The pattern the settings make of the find field: a regular expression either way (plain text escaped).
  QRegularExpression pattern() const;
  // The match that starts at `from` (forward) or ends by `from` (backward), or a null cursor.
  QTextCursor search(int from, bool forward) const;
  bool selection_is_match() const;
  QString replacement_for(const QString& matched) const;
  void set_replace_row_visible(bool visible);

  QPlainTextEdit* editor_;
  QWidget* replace_row_;
};

}  // namespace tessera::workbench

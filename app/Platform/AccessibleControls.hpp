#pragma once

class QString;
class QWidget;

// What a screen reader is told of controls whose Qt description falls short on Linux:
// a combo box given an accessible name is named by it (Qt names it by its current item
// there, so it could not be told apart from its label's neighbours), and a drawn widget
// can be marked as an item of a list that is selected or not. Main thread.
namespace qg::AccessibleControls {

// Installs the interfaces; once per process, later calls do nothing.
void install();

// Gives each control under `root` that a label is the buddy of, and that has no accessible
// name, the label's text as its name. Before the controls are first shown.
void nameByLabels(QWidget* root);

// Marks `label`, which shows one link, as a link named by its accessible name; pressing it
// opens `address`. Before the label has a text (setting one makes its interface).
void markLink(QWidget* label, const QString& address);

// Marks `widget` as a list item named by its accessible name, selected or not; before
// anything is set on it.
void markListItem(QWidget* widget, bool selected);

}  // namespace qg::AccessibleControls

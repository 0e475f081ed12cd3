#pragma once

#include "SettingsPanes/SettingsHost.hpp"
#include "app/Settings/ModelSettingsHost.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include <utility>
#include <vector>

namespace qg::BoundControls {

// Runs `show` now and after every settings change, wherever it was made.
template <class Show>
void follow(ModelSettingsHost& host, QObject* control, Show show) {
    show();
    QObject::connect(&host, &ModelSettingsHost::settingsChanged, control, show);
}

// A check box tied to one truth-value field: it shows the model's value and each
// change is one settings update.
inline QCheckBox* toggle(ModelSettingsHost& host, const QString& label, bool AppSettings::*field) {
    auto* box = new QCheckBox(label);
    SettingBinding<bool> binding(host, field);
    follow(host, box, [box, binding] {
        const QSignalBlocker block(box);
        box->setChecked(binding.get());
    });
    QObject::connect(box, &QCheckBox::toggled, box, [binding](bool on) { binding.set(on); });
    return box;
}

// A one-line text field tied to a text field: every edit is stored as typed.
inline QLineEdit* textField(ModelSettingsHost& host, std::string AppSettings::*field) {
    auto* edit = new QLineEdit;
    SettingBinding<std::string> binding(host, field);
    follow(host, edit, [edit, binding] {
        const QString value = QString::fromStdString(binding.get());
        if (edit->text() == value) return;  // keeps the cursor where the user types
        const QSignalBlocker block(edit);
        edit->setText(value);
    });
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [binding](const QString& value) { binding.set(value.toStdString()); });
    return edit;
}

// A pop-up of options, each a value of the field and its title.
template <class T>
QComboBox* choice(ModelSettingsHost& host, T AppSettings::*field, std::vector<std::pair<T, std::string>> options) {
    auto* combo = new QComboBox;
    for (const auto& option : options) combo->addItem(QString::fromStdString(option.second));
    SettingBinding<T> binding(host, field);
    follow(host, combo, [combo, binding, options] {
        const QSignalBlocker block(combo);
        for (size_t i = 0; i < options.size(); ++i)
            if (options[i].first == binding.get()) combo->setCurrentIndex(static_cast<int>(i));
    });
    QObject::connect(combo, &QComboBox::activated, combo, [binding, options](int index) {
        if (index >= 0 && static_cast<size_t>(index) < options.size())
            binding.set(options[static_cast<size_t>(index)].first);
    });
    return combo;
}

}  // namespace qg::BoundControls

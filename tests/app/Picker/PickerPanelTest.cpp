/*
 * Moves the keyboard focus between a flat button and a text field in a shown panel, and checks
 * that the panel's ring surrounds the button, lets clicks pass, and disappears for the field.
 */
#include "app/Picker/PickerPanel.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qg;

TEST(PickerPanel, AControlWithTheKeyboardFocusHasARingAroundIt) {
    PickerPanel panel(false);
    auto* layout = new QVBoxLayout(&panel);
    auto* field = new QLineEdit;
    auto* chip = new QPushButton(QStringLiteral("Just once"));
    chip->setFlat(true);
    layout->addWidget(field);
    layout->addWidget(chip);
    panel.show();
    // Widgets gain the keyboard focus only in the active window, so this precedes setFocus().
    QApplication::setActiveWindow(&panel);
    auto* ring = panel.findChild<PickerPanel::FocusRing*>();
    ASSERT_TRUE(ring);

    chip->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(ring->isVisible());
    // The button's position is mapped into panel coordinates to compare it with the ring.
    const QRect chipRect(chip->mapTo(&panel, QPoint(0, 0)), chip->size());
    EXPECT_TRUE(ring->ring().contains(chipRect)) << "the ring lies around the control";
    EXPECT_EQ(panel.childAt(chipRect.center()), chip) << "and lets its clicks through";

    // A text field draws its own focus.
    field->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(ring->isVisible());
}

#include "app/Shell/LauncherPanel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

using namespace qg;

TEST(LauncherPanel, PrefillTakesOnlyWebAddresses) {
    const struct {
        std::optional<std::string> clipboard;
        std::optional<std::string> prefill;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  \n", std::nullopt},
        {"  https://example.com/a \n", "https://example.com/a"},
        {"example.com", "example.com"},
        {"HTTP://example.com", "HTTP://example.com"},
        {"two words", std::nullopt},
        {"mailto:a@example.com", std::nullopt},
        {"alice@example.com", std::nullopt},
        {"https://alice@example.com/", "https://alice@example.com/"},
        {"file:///etc/passwd", std::nullopt},
        {"https://example.com/" + std::string(4077, 'a'), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LauncherPanel::prefill(c.clipboard), c.prefill) << c.clipboard.value_or("(none)").substr(0, 40);
}

TEST(LauncherPanel, PlacementIsCentredAndAboveTheMiddle) {
    const struct {
        QRect area;
        QSize panel;
        QPoint expected;
    } cases[] = {
        {{0, 0, 1440, 900}, {620, 150}, {410, 450 - 108 - 150}},
        {{1920, 30, 1000, 1000}, {620, 100}, {1920 + 190, 30 + 500 - 120 - 100}},
    };
    for (const auto& c : cases) EXPECT_EQ(LauncherPanel::placement(c.area, c.panel), c.expected);
}

namespace {
void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

struct Submitted {
    std::string url;
    bool alwaysPick;
    bool operator==(const Submitted&) const = default;
};
}  // namespace

TEST(LauncherPanel, ReturnSubmitsAddressOrSearchAndBlankIsRefused) {
    const struct {
        const char* typed;
        Qt::KeyboardModifiers modifiers;
        std::optional<Submitted> expected;
    } cases[] = {
        {"two words", Qt::NoModifier, Submitted{"https://search.test/?q=two%20words", false}},
        {"example.com", Qt::AltModifier, Submitted{"https://example.com", true}},
        {"   ", Qt::NoModifier, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<Submitted> submitted;
        int refused = 0;
        auto* panel =
            new LauncherPanel("", "https://search.test/?q=%s", [&](const URL& url, bool pick, const std::string&) {
                submitted.push_back({url.absoluteString(), pick});
            });
        QObject::connect(panel, &LauncherPanel::refused, [&] { ++refused; });
        QPointer<LauncherPanel> alive(panel);
        panel->show();
        auto* field = panel->findChild<QLineEdit*>();
        field->insert(c.typed);
        press(field, Qt::Key_Return, c.modifiers);
        if (c.expected) {
            EXPECT_THAT(submitted, testing::ElementsAre(*c.expected)) << c.typed;
            EXPECT_FALSE(alive && alive->isVisible()) << c.typed;
        } else {
            EXPECT_TRUE(submitted.empty()) << c.typed;
            EXPECT_EQ(refused, 1);
            ASSERT_TRUE(alive);
            EXPECT_TRUE(alive->isVisible());
            EXPECT_EQ(alive->text(), QString(c.typed));
            delete panel;
        }
    }
}

TEST(LauncherPanel, ASubmitHandsOnATokenAskedWhileThePanelIsShown) {
    std::string token;
    auto* panel = new LauncherPanel("example.com", "https://search.test/?q=%s",
                                    [&](const URL&, bool, const std::string& given) { token = given; });
    bool shownWhenAsked = false;
    panel->activationForSubmit = [&](QWidget* asking) {
        shownWhenAsked = asking == panel && asking->isVisible();
        return std::string("token-7");
    };
    panel->show();
    press(panel->findChild<QLineEdit*>(), Qt::Key_Return);
    EXPECT_EQ(token, "token-7");
    EXPECT_TRUE(shownWhenAsked);
}

TEST(LauncherPanel, EscapeDismissesAndPreviewFollowsTheText) {
    auto* panel =
        new LauncherPanel("example.com", "https://search.test/?q=%s", [](const URL&, bool, const std::string&) {});
    int dismissed = 0;
    QObject::connect(panel, &LauncherPanel::dismissed, [&] { ++dismissed; });
    panel->show();
    EXPECT_EQ(panel->preview(), "https://example.com");
    auto* field = panel->findChild<QLineEdit*>();
    EXPECT_EQ(field->selectedText(), "example.com");
    field->insert("x y");  // replaces the selected prefill
    EXPECT_EQ(panel->preview(), "https://search.test/?q=x%20y");
    press(field, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    delete panel;
}

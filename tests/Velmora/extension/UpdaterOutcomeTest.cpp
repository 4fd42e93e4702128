/*
 * Checks the static Updater::outcomeText against a table: each row gives a state, a failure
 * message and the one line expected when the available version is 1.3.0.
 */
#include "Velmora/extension/Updater.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using State = UpdaterState;

TEST(UpdaterOutcomeTest, EachCheckTellsItsOutcomeInOneLine) {
    struct Case {
        State state;
        const char* message;
        const char* line;
    };
    // Off and Idle give an empty line, and a Failed state with an empty message drops the colon
    // and reason.
    const Case cases[] = {
        {State::Off, "", ""},
        {State::Idle, "", ""},
        {State::Checking, "", "Checking for updates…"},
        {State::UpToDate, "", "Velmora is up to date."},
        {State::UpdateAvailable, "", "Velmora 1.3.0 is available."},
        {State::Failed, "the server did not answer.",
         "Couldn't check for updates: the server did not answer."},
        {State::Failed, "", "Couldn't check for updates."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            Updater::outcomeText(c.state, QStringLiteral("1.3.0"), QString::fromUtf8(c.message)),
            QString::fromUtf8(c.line))
            << c.line;
    }
}

}  // namespace
}  // namespace velmora

#pragma once
// The built-in self-check suite: named checks grouped by component, run in a
// fixed order by `Quorline --unit-test`.
#include <QString>
#include <functional>
#include <vector>

namespace UnitTests {

// Counts the check; on failure prints "FAIL  <name>" and, when the detail is
// not empty, " — <detail>". The detail is built only on failure.
void check(const QString& name, bool condition, const std::function<QString()>& detail = {});
// "NOTE: <text>"; changes no counter.
void note(const QString& text);
// Checks of a switch that only the development variant honours: in the
// release variant prints "NOTE: <what>: development variant only, skipped"
// and answers true, so the caller skips them; otherwise false.
bool skippedInRelease(const QString& what);
// A group that cannot build a fixture: "FAIL  <text>", one failure.
void setupFailure(const QString& text);

int passes();
int failures();

// Runs every registered group in the suite's order, prints the summary line
// last and returns the exit status (1 when anything failed).
int run();
// The same over a chosen order (the runner's own tests use it).
int runOrder(const std::vector<QString>& order);
// The suite's order: group names, and "<Suite>.run" for suites.
const std::vector<QString>& runOrderNames();

// Machine probes, each computed once.
bool actsLidClosed();
bool displayLit();
bool audioOutputRuns();

// Groups register themselves under their run-order name; a step without a
// registered group is not run.
struct GroupRegistration {
    GroupRegistration(const char* name, void (*fn)());
};
bool isRegistered(const QString& name);

}  // namespace UnitTests

// Defines and registers a check group: QL_CHECK_GROUP(sentenceEnds) { ... }
#define QL_CHECK_GROUP(ident) QL_CHECK_GROUP_NAMED(ident, #ident)
// For suites whose run-order name is not an identifier ("ConnectTestsA.run").
#define QL_CHECK_GROUP_NAMED(ident, name)                                       \
    static void ql_group_##ident();                                             \
    static const UnitTests::GroupRegistration ql_reg_##ident(name, &ql_group_##ident); \
    static void ql_group_##ident()

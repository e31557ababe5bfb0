/*
 * Checks the formula evaluator from text to result. Two parameterised tests run lists of formulas,
 * one comparing values and the other the position reported for a formula that doesn't compile. The
 * remaining tests compile a tree with exprCompile, evaluate or inspect it and release it with
 * exprFree, covering bound variables and functions, constant folding, null arguments, extreme
 * nesting and the printed dump.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/Expr.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct ValueCase {
    const char* formula;
    double expected;  // NaN means NaN is expected
};

class ExprValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ExprValue, Evaluates) {
    const ValueCase& c = GetParam();
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int error = -1;
    double v = exprInterpret(c.formula, &error);
    EXPECT_EQ(error, 0) << c.formula;
    // NaN compares unequal even to itself, so it needs its own check. Infinity is compared exactly
    // because EXPECT_DOUBLE_EQ tolerates a few units in the last place and would accept the
    // largest finite double.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(v)) << c.formula << " = " << v;
    } else if (std::isinf(c.expected)) {
        EXPECT_EQ(v, c.expected) << c.formula;
    } else {
        EXPECT_DOUBLE_EQ(v, c.expected) << c.formula;
    }
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Worked examples: 2^3^2 is (2^3)^2 = 64, and -2^2 is (-2)^2 = 4. sqrt 16/4 takes the root of 16
// alone, then 4/4 = 1. fac(12) = 479001600 fits in 32 bits but fac(13) = 6227020800 doesn't, so
// infinity is expected. ncr(33,16) = 1166803110 would fit, yet a product on the way to it doesn't,
// which gives infinity as well.
INSTANTIATE_TEST_SUITE_P(
    Formulas, ExprValue,
    ::testing::Values(
        // Precedence and associativity: '^' is left-associative and the sign binds tighter.
        ValueCase{"2^3^2", 64}, ValueCase{"-2^2", 4}, ValueCase{"2^-1", 0.5}, ValueCase{"-(2^2)", -4},
        ValueCase{"1+2*3", 7}, ValueCase{"(1+2)*3", 9}, ValueCase{"10-4-3", 3}, ValueCase{"64/4/2", 8},
        ValueCase{"--3", 3}, ValueCase{"-+-3", 3}, ValueCase{"---3", -3},
        // Remainder keeps the dividend's sign.
        ValueCase{"7%3", 1}, ValueCase{"-7%3", -1},
        // Functions of one argument take only the signed operand after them.
        ValueCase{"sin 0 + 1", 1}, ValueCase{"sqrt 16/4", 1}, ValueCase{"sqrt 4*2", 4}, ValueCase{"abs -3", 3},
        ValueCase{"log(100)", 2}, ValueCase{"log10(1000)", 3}, ValueCase{"ln(e)", 1}, ValueCase{"exp 0", 1},
        ValueCase{"pi", 3.141592653589793}, ValueCase{"pi()", 3.141592653589793},
        ValueCase{"e", 2.718281828459045}, ValueCase{"atan2(1,1)", 0.7853981633974483},
        ValueCase{"pow(2, 10)", 1024}, ValueCase{"floor(-1.5)", -2}, ValueCase{"ceil 1.2", 2},
        // Lists yield their last expression.
        ValueCase{"(1,2)", 2}, ValueCase{"1,2", 2}, ValueCase{"atan2((0,1),1)", 0.7853981633974483},
        // Numbers: exponents, leading '.', hexadecimal, blanks.
        ValueCase{"2e3", 2000}, ValueCase{".5+.5", 1}, ValueCase{"0x10", 16}, ValueCase{" \t1 +\r\n2 ", 3},
        // Counting functions in 32-bit steps.
        ValueCase{"fac(0)", 1}, ValueCase{"fac(12)", 479001600}, ValueCase{"fac(13)", kInf},
        ValueCase{"fac(2.9)", 2}, ValueCase{"fac(-1)", NaN}, ValueCase{"ncr(5,2)", 10},
        ValueCase{"ncr(30,15)", 155117520}, ValueCase{"ncr(33,16)", kInf}, ValueCase{"ncr(2,5)", NaN},
        ValueCase{"npr(5,2)", 20},
        // Arithmetic never fails.
        ValueCase{"1/0", kInf}, ValueCase{"-1/0", -kInf}, ValueCase{"0/0", NaN}, ValueCase{"ln 0", -kInf},
        ValueCase{"sqrt(-1)", NaN}));

struct ErrorCase {
    const char* formula;
    // Counted from 1, at the last character of the piece that could not be accepted.
    int position;
};

class ExprError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ExprError, ReportsPosition) {
    const ErrorCase& c = GetParam();
    // Bound so that "SW" and "swx" show that names match by case and as a whole.
    double sw = 1920;
    const ExprVariable vars[] = {{"sw", &sw, EXPR_VARIABLE, nullptr}};
    int error = 0;
    ExprNode* n = exprCompile(c.formula, vars, 1, &error);
    EXPECT_EQ(n, nullptr) << c.formula;
    EXPECT_EQ(error, c.position) << c.formula;
    // Null when the test passes; if a formula compiles after all, EXPECT goes on and the tree is
    // released here.
    exprFree(n);
}

// "abc" gives 3 because the unknown name ends there. In "atan2(1,2,3)" the second comma, character
// 10, is the first thing wrong, and in "atan2(1)" it is the closing parenthesis, character 8. An
// empty formula still reports 1, so 0 is left to mean success.
INSTANTIATE_TEST_SUITE_P(
    Formulas, ExprError,
    ::testing::Values(ErrorCase{"", 1}, ErrorCase{"1+", 2}, ErrorCase{"(1+2", 4}, ErrorCase{"1+2)", 4},
                      ErrorCase{"abc", 3}, ErrorCase{"2 3", 3}, ErrorCase{"SW", 2}, ErrorCase{"swx", 3},
                      ErrorCase{"2sw", 3}, ErrorCase{"pi(1)", 4}, ErrorCase{"atan2(1)", 8},
                      ErrorCase{"atan2(1,2,3)", 10}, ErrorCase{"atan2 1", 7}, ErrorCase{"1 $ 2", 3},
                      ErrorCase{".", 1}, ErrorCase{"()", 2}, ErrorCase{"sin", 3}));

TEST(Expr, BoundVariablesAreReadAtEachEvaluation) {
    double sw = 1920, sh = 1080;
    // The table holds addresses, not values, so the variables must live as long as the compiled
    // tree is evaluated.
    const ExprVariable vars[] = {{"sw", &sw, EXPR_VARIABLE, nullptr}, {"sh", &sh, EXPR_VARIABLE, nullptr}};
    int error = -1;
    ExprNode* n = exprCompile("sw/2-100", vars, 2, &error);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_DOUBLE_EQ(exprEvaluate(n), 860);
    // Changed without compiling again: 1920/2-100 is 860, and 2560/2-100 is 1180.
    sw = 2560;
    EXPECT_DOUBLE_EQ(exprEvaluate(n), 1180);
    exprFree(n);

    n = exprCompile("sh - sh/10", vars, 2, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_DOUBLE_EQ(exprEvaluate(n), 972);
    exprFree(n);
}

TEST(Expr, BindingHidesBuiltinOfSameName) {
    double e = 5;
    const ExprVariable vars[] = {{"e", &e, EXPR_VARIABLE, nullptr}};
    ExprNode* n = exprCompile("e*2", vars, 1, nullptr);
    ASSERT_NE(n, nullptr);
    // 5*2; the built-in e would give about 5.44.
    EXPECT_DOUBLE_EQ(exprEvaluate(n), 10);
    exprFree(n);
}

double twice(double a) { return 2 * a; }
// The context pointer comes ahead of the formula's own arguments.
double addContext(void* ctx, double a, double b) { return *static_cast<double*>(ctx) + a + b; }
int calls = 0;
// Returns a different value on each call, so folding it or skipping a call would show in `calls`.
double counter() { return ++calls; }

TEST(Expr, CallsBoundFunctionsAndClosures) {
    double base = 100;
    // The kind is a base plus the number of arguments written in the formula: addContext counts 2,
    // as its context is not one of them.
    const ExprVariable vars[] = {
        {"twice", reinterpret_cast<const void*>(&twice), EXPR_FUNCTION0 + 1, nullptr},
        {"addc", reinterpret_cast<const void*>(&addContext), EXPR_CLOSURE0 + 2, &base},
        {"tick", reinterpret_cast<const void*>(&counter), EXPR_FUNCTION0, nullptr},
    };
    ExprNode* n = exprCompile("twice 3 + addc(1, 2)", vars, 3, nullptr);
    ASSERT_NE(n, nullptr);
    // twice 3 is 6 and addc(1, 2) is 100+1+2 = 103. With base set to 0 the same tree gives 6+3 =
    // 9, so the context is read at each call.
    EXPECT_DOUBLE_EQ(exprEvaluate(n), 109);
    base = 0;
    EXPECT_DOUBLE_EQ(exprEvaluate(n), 9);
    exprFree(n);

    // Not pure: not folded, so every evaluation calls it.
    calls = 0;
    n = exprCompile("tick()", vars, 3, nullptr);
    ASSERT_NE(n, nullptr);
    // Compiling alone must not call the function.
    EXPECT_EQ(calls, 0);
    exprEvaluate(n);
    exprEvaluate(n);
    EXPECT_EQ(calls, 2);
    exprFree(n);
}

TEST(Expr, ConstantPartsAreFolded) {
    ExprNode* n = exprCompile("pi*2 + sqrt(16)", nullptr, 0, nullptr);
    ASSERT_NE(n, nullptr);
    // The whole formula has collapsed into a single constant node.
    EXPECT_EQ(n->kind, EXPR_CONSTANT);
    EXPECT_DOUBLE_EQ(n->value, 3.141592653589793 * 2 + 4);
    exprFree(n);

    double sw = 10;
    const ExprVariable vars[] = {{"sw", &sw, EXPR_VARIABLE, nullptr}};
    n = exprCompile("sw + (2*3)", vars, 1, nullptr);
    ASSERT_NE(n, nullptr);
    // ASSERT, because the parameters read below belong to a node that is not a constant.
    ASSERT_NE(n->kind, EXPR_CONSTANT);
    EXPECT_EQ(n->parameters()[0]->kind, EXPR_VARIABLE);
    EXPECT_EQ(n->parameters()[1]->kind, EXPR_CONSTANT);
    exprFree(n);
}

TEST(Expr, NullTreeAndMissingErrorPointer) {
    EXPECT_TRUE(std::isnan(exprEvaluate(nullptr)));
    exprFree(nullptr);
    // A caller that doesn't want the position may pass null for it, also when compiling fails.
    EXPECT_EQ(exprCompile("1+", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(exprCompile(nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_TRUE(std::isnan(exprInterpret("1+", nullptr)));
}

TEST(Expr, HostileNestingFailsInsteadOfExhaustingTheStack) {
    std::string deep(100000, '(');
    deep += "1";
    deep += std::string(100000, ')');
    int error = 0;
    EXPECT_EQ(exprCompile(deep.c_str(), nullptr, 0, &error), nullptr);
    EXPECT_GT(error, 0);

    // No parentheses here, but a left-associative chain nests one level deeper with each '+', so
    // it must be refused too.
    std::string chain = "1";
    for (int i = 0; i < 100000; ++i) chain += "+1";
    EXPECT_EQ(exprCompile(chain.c_str(), nullptr, 0, &error), nullptr);
    EXPECT_GT(error, 0);

    // A run of signs is accepted at the same length; 100000 is even, so the minus signs cancel and
    // leave 1.
    std::string signs(100000, '-');
    signs += "1";
    EXPECT_DOUBLE_EQ(exprInterpret(signs.c_str(), &error), 1);
}

TEST(Expr, PrintDumpsTheTree) {
    double sw = 1;
    const ExprVariable vars[] = {{"sw", &sw, EXPR_VARIABLE, nullptr}};
    ExprNode* n = exprCompile("sw+1", vars, 1, nullptr);
    ASSERT_NE(n, nullptr);
    ::testing::internal::CaptureStdout();
    exprPrint(n);
    std::string out = ::testing::internal::GetCapturedStdout();
    // rfind with position 0 tests for a prefix: the root, a function of two parameters, is printed
    // first.
    EXPECT_EQ(out.rfind("f2 ", 0), 0u) << out;
    // Operands follow on lines indented by one blank; the bound variable is matched only by its
    // label.
    EXPECT_NE(out.find("\n bound "), std::string::npos) << out;
    EXPECT_NE(out.find("\n 1.000000\n"), std::string::npos) << out;
    exprFree(n);
}

}  // namespace

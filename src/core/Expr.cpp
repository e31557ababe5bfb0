/*
 * Turns a formula's text into a tree of nodes and computes its value in double precision. Text
 * goes through nextToken one token at a time into a recursive-descent parser, whose levels run
 * from list (loosest) through expression, term and factor to signedBase and base (tightest). All
 * of them share one State, and an error is a token type that makes each level return without
 * reading on. exprCompile folds constant parts once parsing has reached the end of the text. The
 * finished tree can then be evaluated repeatedly, reading bound variables afresh, and belongs to
 * the caller until exprFree.
 */
#include "core/Expr.h"

#include <locale.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The purity flag is a separate bit, so it has to be masked off before a kind is compared with a
// range. The low three bits hold the argument count: a pure two-argument function is 8 + 2 + 32 =
// 42, its type is 10 and its arity is 2.
inline int kindType(int kind) { return kind & ~EXPR_FLAG_PURE; }
inline bool isFunction(int kind) { return kindType(kind) >= EXPR_FUNCTION0 && kindType(kind) < EXPR_FUNCTION0 + 8; }
inline bool isClosure(int kind) { return kindType(kind) >= EXPR_CLOSURE0 && kindType(kind) < EXPR_CLOSURE0 + 8; }
inline int arity(int kind) { return (isFunction(kind) || isClosure(kind)) ? (kind & 7) : 0; }

// ---------------------------------------------------------------------------
// Built-in functions

double fnAbs(double a) { return std::fabs(a); }
double fnAcos(double a) { return std::acos(a); }
double fnAsin(double a) { return std::asin(a); }
double fnAtan(double a) { return std::atan(a); }
double fnAtan2(double a, double b) { return std::atan2(a, b); }
double fnCeil(double a) { return std::ceil(a); }
double fnCos(double a) { return std::cos(a); }
double fnCosh(double a) { return std::cosh(a); }
double fnE() { return 2.718281828459045; }
double fnExp(double a) { return std::exp(a); }
double fnFloor(double a) { return std::floor(a); }
double fnLn(double a) { return std::log(a); }
double fnLog10(double a) { return std::log10(a); }
double fnPi() { return 3.141592653589793; }
double fnPow(double a, double b) { return std::pow(a, b); }
double fnSin(double a) { return std::sin(a); }
double fnSinh(double a) { return std::sinh(a); }
double fnSqrt(double a) { return std::sqrt(a); }
double fnTan(double a) { return std::tan(a); }
double fnTanh(double a) { return std::tanh(a); }

// Counting functions work in unsigned 32-bit steps and give +infinity as
// soon as a step leaves that range.
double fnFac(double a) {
    // NaN is tested first because it would pass both range tests, and converting it to an integer
    // is undefined.
    if (std::isnan(a) || a < 0.0) return kNaN;
    if (a > UINT_MAX) return kInf;
    // The fraction is dropped, so 3.7 counts as 3 and gives 6. Both factors of each step stay
    // within 32 bits, so the 64-bit product cannot wrap before it is tested. 12! = 479001600 still
    // fits and 13! does not, so even a huge argument leaves the loop at step 13.
    uint64_t n = static_cast<uint32_t>(a);
    uint64_t result = 1;
    for (uint64_t i = 1; i <= n; ++i) {
        result *= i;
        if (result > UINT_MAX) return kInf;
    }
    return static_cast<double>(result);
}

double fnNcr(double n, double r) {
    if (std::isnan(n) || std::isnan(r) || n < 0.0 || r < 0.0 || n < r) return kNaN;
    if (n > UINT_MAX || r > UINT_MAX) return kInf;
    uint64_t un = static_cast<uint32_t>(n), ur = static_cast<uint32_t>(r);
    // Choosing r items or leaving r out gives the same count, so the smaller of the two keeps the
    // loop short.
    if (ur > un / 2) ur = un - ur;
    uint64_t result = 1;
    for (uint64_t i = 1; i <= ur; ++i) {
        // Multiplying before dividing keeps every division exact, since after step i the result is
        // itself a binomial coefficient. For ncr(5,3), ur becomes 2 and the steps are 1*4/1 = 4,
        // then 4*5/2 = 10.
        result *= un - ur + i;
        if (result > UINT_MAX) return kInf;
        result /= i;
    }
    return static_cast<double>(result);
}

// Permutations are combinations times the orderings of r: npr(5,2) = 10 * 2 = 20. NaN or infinity
// from fnNcr carries through the product.
double fnNpr(double n, double r) { return fnNcr(n, r) * fnFac(r); }

double opAdd(double a, double b) { return a + b; }
double opSub(double a, double b) { return a - b; }
double opMul(double a, double b) { return a * b; }
double opDiv(double a, double b) { return a / b; }
double opMod(double a, double b) { return std::fmod(a, b); }
double opNeg(double a) { return -a; }
double opComma(double, double b) { return b; }

// The overloads accept only the signatures used by the built-ins. Once the type is erased, the
// arity in the node's kind is the only record of it, so a table entry's kind must match its
// function or call() would use the wrong signature.
const void* fp(double (*f)()) { return reinterpret_cast<const void*>(f); }
const void* fp(double (*f)(double)) { return reinterpret_cast<const void*>(f); }
const void* fp(double (*f)(double, double)) { return reinterpret_cast<const void*>(f); }

constexpr int kPure0 = EXPR_FUNCTION0 | EXPR_FLAG_PURE;
constexpr int kPure1 = (EXPR_FUNCTION0 + 1) | EXPR_FLAG_PURE;
constexpr int kPure2 = (EXPR_FUNCTION0 + 2) | EXPR_FLAG_PURE;

// Bounds on what a formula may build, so hostile text cannot exhaust the
// stack in the recursive parser, folder, evaluator or free.
constexpr int kMaxNesting = 64;
// The nesting bound alone does not limit tree depth: a flat chain such as 1+1+1+... adds one level
// on the left per operator without nesting. This bound on all nodes limits the recursion of fold,
// evaluate and exprFree for such chains.
constexpr int kMaxNodes = 4096;

// Sorted by name for the binary search.
const ExprVariable kBuiltins[] = {
    {"abs", fp(fnAbs), kPure1, nullptr},     {"acos", fp(fnAcos), kPure1, nullptr},
    {"asin", fp(fnAsin), kPure1, nullptr},   {"atan", fp(fnAtan), kPure1, nullptr},
    {"atan2", fp(fnAtan2), kPure2, nullptr}, {"ceil", fp(fnCeil), kPure1, nullptr},
    {"cos", fp(fnCos), kPure1, nullptr},     {"cosh", fp(fnCosh), kPure1, nullptr},
    {"e", fp(fnE), kPure0, nullptr},         {"exp", fp(fnExp), kPure1, nullptr},
    {"fac", fp(fnFac), kPure1, nullptr},     {"floor", fp(fnFloor), kPure1, nullptr},
    {"ln", fp(fnLn), kPure1, nullptr},       {"log", fp(fnLog10), kPure1, nullptr},
    {"log10", fp(fnLog10), kPure1, nullptr}, {"ncr", fp(fnNcr), kPure2, nullptr},
    {"npr", fp(fnNpr), kPure2, nullptr},     {"pi", fp(fnPi), kPure0, nullptr},
    {"pow", fp(fnPow), kPure2, nullptr},     {"sin", fp(fnSin), kPure1, nullptr},
    {"sinh", fp(fnSinh), kPure1, nullptr},   {"sqrt", fp(fnSqrt), kPure1, nullptr},
    {"tan", fp(fnTan), kPure1, nullptr},     {"tanh", fp(fnTanh), kPure1, nullptr},
};

// The name is a slice of the formula and has no terminator of its own, hence the explicit length.
const ExprVariable* findBuiltin(const char* name, size_t len) {
    size_t lo = 0, hi = sizeof kBuiltins / sizeof kBuiltins[0];
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = std::strncmp(name, kBuiltins[mid].name, len);
        // An entry that merely starts with the name sorts after it, so the search goes on in the
        // lower half. Looking up "log" probes ln, pow, ncr and log10; the last matches over three
        // characters but continues with '1', and the next probe finds log.
        if (c == 0) c = kBuiltins[mid].name[len] == '\0' ? 0 : -1;
        if (c == 0) return &kBuiltins[mid];
        if (c > 0) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

// The first binding of a name wins, and entries without a name are skipped. A null table is the
// same as an empty one.
const ExprVariable* findBinding(const ExprVariable* vars, int count, const char* name, size_t len) {
    for (int i = 0; vars && i < count; ++i) {
        const char* n = vars[i].name;
        if (n && std::strncmp(n, name, len) == 0 && n[len] == '\0') return &vars[i];
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Nodes

ExprNode* newNode(int kind, int args) {
    // Arguments live in the same block as the node, plus one more slot for a closure's context.
    // calloc leaves the slots null until the parser fills them. Running out of memory ends the
    // process, so callers need not test the result.
    size_t extra = static_cast<size_t>(args + (isClosure(kind) ? 1 : 0)) * sizeof(ExprNode*);
    auto* node = static_cast<ExprNode*>(std::calloc(1, sizeof(ExprNode) + extra));
    if (!node) std::abort();
    node->kind = kind;
    return node;
}

ExprNode* newConstant(double v) {
    ExprNode* n = newNode(EXPR_CONSTANT, 0);
    n->value = v;
    return n;
}

// The new node takes over the operands, which are freed with it. The arity encoded in kind must
// agree with whether b is given, since only kind is consulted later.
ExprNode* newCall(int kind, const void* fn, ExprNode* a, ExprNode* b = nullptr) {
    ExprNode* n = newNode(kind, b ? 2 : 1);
    n->function = fn;
    n->parameters()[0] = a;
    if (b) n->parameters()[1] = b;
    return n;
}

void freeArgs(ExprNode* n) {
    // arity leaves out a closure's context slot, so the caller's context is never freed as if it
    // were a node.
    for (int i = 0, k = arity(n->kind); i < k; ++i) exprFree(n->parameters()[i]);
}

double evaluate(const ExprNode* n);

template <class F>
F as(const void* p) {
    return reinterpret_cast<F>(const_cast<void*>(p));
}

double call(const ExprNode* n) {
    const int k = arity(n->kind);
    // Three bits of arity allow at most seven arguments, so the array holds any call. All
    // arguments are evaluated, in order, before the function runs.
    double a[7] = {};
    for (int i = 0; i < k; ++i) a[i] = evaluate(n->parameters()[i]);
    if (isFunction(n->kind)) {
        switch (k) {
            case 0: return as<double (*)()>(n->function)();
            case 1: return as<double (*)(double)>(n->function)(a[0]);
            case 2: return as<double (*)(double, double)>(n->function)(a[0], a[1]);
            case 3: return as<double (*)(double, double, double)>(n->function)(a[0], a[1], a[2]);
            case 4:
                return as<double (*)(double, double, double, double)>(n->function)(a[0], a[1], a[2],
                                                                                                 a[3]);
            case 5:
                return as<double (*)(double, double, double, double, double)>(n->function)(
                    a[0], a[1], a[2], a[3], a[4]);
            case 6:
                return as<double (*)(double, double, double, double, double, double)>(n->function)(
                    a[0], a[1], a[2], a[3], a[4], a[5]);
            default:
                return as<double (*)(double, double, double, double, double, double, double)>(n->function)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
        }
    }
    // The context sits just behind the last argument and is passed to the function first.
    void* ctx = reinterpret_cast<void*>(n->parameters()[k]);
    switch (k) {
        case 0: return as<double (*)(void*)>(n->function)(ctx);
        case 1: return as<double (*)(void*, double)>(n->function)(ctx, a[0]);
        case 2: return as<double (*)(void*, double, double)>(n->function)(ctx, a[0], a[1]);
        case 3:
            return as<double (*)(void*, double, double, double)>(n->function)(ctx, a[0], a[1], a[2]);
        case 4:
            return as<double (*)(void*, double, double, double, double)>(n->function)(ctx, a[0], a[1],
                                                                                                   a[2], a[3]);
        case 5:
            return as<double (*)(void*, double, double, double, double, double)>(n->function)(
                ctx, a[0], a[1], a[2], a[3], a[4]);
        case 6:
            return as<double (*)(void*, double, double, double, double, double, double)>(n->function)(
                ctx, a[0], a[1], a[2], a[3], a[4], a[5]);
        default:
            return as<double (*)(void*, double, double, double, double, double, double, double)>(n->function)(ctx, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    }
}

double evaluate(const ExprNode* n) {
    if (!n) return kNaN;
    if (n->kind == EXPR_CONSTANT) return n->value;
    // Read through the caller's pointer at each evaluation: a changed variable needs no
    // recompiling, but the double must outlive the tree.
    if (n->kind == EXPR_VARIABLE) return *n->bound;
    if (isFunction(n->kind) || isClosure(n->kind)) return call(n);
    return kNaN;
}

// Replaces every pure call whose arguments are all constants by its value.
void fold(ExprNode* n) {
    // Numbers and variables have nothing to fold. Calls are folded from the leaves up, so in
    // "2*3+x" the product becomes 6 while the sum stays a call because of x. A pure call without
    // arguments, such as pi, folds too.
    if (!isFunction(n->kind) && !isClosure(n->kind)) return;
    bool constant = true;
    for (int i = 0, k = arity(n->kind); i < k; ++i) {
        fold(n->parameters()[i]);
        if (n->parameters()[i]->kind != EXPR_CONSTANT) constant = false;
    }
    if (constant && (n->kind & EXPR_FLAG_PURE)) {
        // The value must be computed before the arguments are freed, and stored last because it
        // shares its memory with the function pointer. The stale argument slots stay in the block
        // but are not read again, since a constant has arity 0.
        double v = call(n);
        freeArgs(n);
        n->kind = EXPR_CONSTANT;
        n->value = v;
    }
}

// ---------------------------------------------------------------------------
// Tokens and grammar

enum Token { TokError, TokEnd, TokSep, TokOpen, TokClose, TokNumber, TokVariable, TokInfix, TokFunction };

// Holds the current token and one set of payload fields for it. Only the fields that go with the
// token's type are meaningful, and the next token may overwrite them, so a parser level copies
// what it needs before calling nextToken.
struct State {
    const char* start;
    // The first byte after the current token; the reported error position is taken from it.
    const char* next;
    Token type;
    char op;  // infix operator
    double value;
    const double* bound;
    const void* function;
    int kind;  // of a function token
    void* context;
    const ExprVariable* vars;
    int count;
    // Nested base() calls now active, whereas nodes below is a running total that never goes down.
    int nesting;
    int nodes;
};

locale_t cLocale() {
    // Created on first use and kept for the life of the process. With it "2.5" reads as 2.5 even
    // when the process locale uses a decimal comma.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

void nextToken(State* s) {
    // The parser reads on right after counting a node, which would otherwise replace the error set
    // by counted() with an ordinary token.
    if (s->nodes > kMaxNodes) {  // over budget: stay on the error
        s->type = TokError;
        return;
    }
    for (;;) {
        const char c = *s->next;
        if (c == '\0') {
            s->type = TokEnd;
            return;
        }
        if ((c >= '0' && c <= '9') || c == '.') {
            char* end = nullptr;
            // The library takes the longest number it can, exponent included, so "1e3" is one
            // token worth 1000 and not a 1 followed by a name.
            s->value = strtod_l(s->next, &end, cLocale());
            if (end == s->next) {  // a lone '.'
                ++s->next;
                s->type = TokError;
                return;
            }
            s->next = end;
            s->type = TokNumber;
            return;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            const char* name = s->next;
            // A name must start with a letter but may go on with digits and underscores. The
            // longest run is taken, so "sinx" is a single name and not sin applied to x.
            while ((*s->next >= 'a' && *s->next <= 'z') || (*s->next >= 'A' && *s->next <= 'Z') ||
                   (*s->next >= '0' && *s->next <= '9') || *s->next == '_')
                ++s->next;
            size_t len = static_cast<size_t>(s->next - name);
            // Bindings are searched before the built-ins, so a caller may replace a built-in by
            // giving a binding its name.
            const ExprVariable* v = findBinding(s->vars, s->count, name, len);
            if (!v) v = findBuiltin(name, len);
            if (!v) {
                s->type = TokError;
            } else if (kindType(v->kind) == EXPR_VARIABLE) {
                s->type = TokVariable;
                s->bound = static_cast<const double*>(v->address);
            } else if (isFunction(v->kind) || isClosure(v->kind)) {
                s->type = TokFunction;
                s->kind = v->kind;
                s->function = v->address;
                s->context = v->context;
            } else {
                s->type = TokError;
            }
            return;
        }
        // The character is consumed before it is judged, so an unknown one is included in the
        // error position: "2$" reports 2.
        ++s->next;
        switch (c) {
            case '+': case '-': case '*': case '/': case '%': case '^':
                s->type = TokInfix;
                s->op = c;
                return;
            case '(': s->type = TokOpen; return;
            case ')': s->type = TokClose; return;
            case ',': s->type = TokSep; return;
            // The continue belongs to the outer loop, which goes on to the next character; blanks
            // produce no token.
            case ' ': case '\t': case '\n': case '\r': continue;
            default: s->type = TokError; return;
        }
    }
}

ExprNode* list(State* s);
ExprNode* expression(State* s);

// Counts the nodes of the tree being built; past the budget the parse fails.
ExprNode* counted(State* s, ExprNode* n) {
    if (++s->nodes > kMaxNodes) s->type = TokError;
    return n;
}
ExprNode* signedBase(State* s);

// Gives back a real node instead of null, so callers can hang it into the tree and the whole can
// be freed as usual. Its value never reaches a caller, because exprCompile drops the tree on an
// error.
ExprNode* errorNode(State* s) {
    s->type = TokError;
    return newConstant(kNaN);
}

ExprNode* baseInner(State* s);

ExprNode* base(State* s) {
    // Every parenthesis and function argument passes through here, so this one test bounds the
    // parser's recursion. A number inside 63 parentheses is the 64th level and still parses; one
    // more pair fails.
    if (s->nesting >= kMaxNesting) return errorNode(s);
    ++s->nesting;
    ExprNode* ret = baseInner(s);
    --s->nesting;
    return ret;
}

ExprNode* baseInner(State* s) {
    ExprNode* ret;
    switch (s->type) {
        case TokNumber:
            ret = counted(s, newConstant(s->value));
            nextToken(s);
            return ret;
        case TokVariable:
            ret = counted(s, newNode(EXPR_VARIABLE, 0));
            ret->bound = s->bound;
            nextToken(s);
            return ret;
        case TokOpen:
            nextToken(s);
            // Parentheses take a whole list, so the comma operator works inside them: "(1,2)" is
            // 2.
            ret = list(s);
            if (s->type != TokClose) {
                s->type = TokError;
                return ret;
            }
            nextToken(s);
            return ret;
        case TokFunction: {
            // Copied out because the tokens read for the arguments may be functions themselves and
            // overwrite these fields.
            const int kind = s->kind;
            const int k = arity(kind);
            ret = counted(s, newNode(kind, k));
            ret->function = s->function;
            // The cast only stores the context pointer in the extra slot; it is never followed as
            // a node.
            if (isClosure(kind)) ret->parameters()[k] = static_cast<ExprNode*>(s->context);
            nextToken(s);
            // Parentheses are optional for functions without arguments: "pi" and "pi()" mean the
            // same.
            if (k == 0) {
                if (s->type == TokOpen) {
                    nextToken(s);
                    if (s->type != TokClose) s->type = TokError;
                    else nextToken(s);
                }
                return ret;
            }
            // A single argument needs no parentheses and binds tighter than '^': "fac 3^2" is (fac
            // 3)^2 = 36, not fac 9.
            if (k == 1) {
                ret->parameters()[0] = signedBase(s);
                return ret;
            }
            // Unfilled slots are constants so that a partial tree frees cleanly.
            for (int i = 0; i < k; ++i) ret->parameters()[i] = nullptr;
            if (s->type != TokOpen) {
                for (int i = 0; i < k; ++i) ret->parameters()[i] = newConstant(kNaN);
                s->type = TokError;
                return ret;
            }
            int i = 0;
            for (; i < k; ++i) {
                nextToken(s);
                // Arguments are parsed with expression and not list, so that a comma ends the
                // argument instead of acting as an operator.
                ret->parameters()[i] = expression(s);
                if (s->type != TokSep) {
                    // Counts the argument just filled before leaving the loop, so i is the number
                    // of arguments read.
                    ++i;
                    break;
                }
            }
            for (int j = i; j < k; ++j) ret->parameters()[j] = newConstant(kNaN);
            // Both tests are needed. "pow(1)" stops at ')' with i = 1, and "pow(1,2,3)" ends with
            // i = 2 but on a separator; each is an error.
            if (s->type != TokClose || i != k) s->type = TokError;
            else nextToken(s);
            return ret;
        }
        default:
            return errorNode(s);
    }
}

// A run of signs is reduced in a loop to one flag, so a long run neither recurses nor adds nodes.
// The sign belongs to the operand and is applied before '^': "-2^2" is (-2)^2 = 4.
ExprNode* signedBase(State* s) {
    bool negate = false;
    while (s->type == TokInfix && (s->op == '+' || s->op == '-')) {
        if (s->op == '-') negate = !negate;
        nextToken(s);
    }
    ExprNode* ret = base(s);
    return negate ? counted(s, newCall(kPure1, fp(opNeg), ret)) : ret;
}

// Powers group from the left, so "2^3^2" is (2^3)^2 = 64. The exponent may carry a sign: "2^-1" is
// 0.5.
ExprNode* factor(State* s) {
    ExprNode* ret = signedBase(s);
    while (s->type == TokInfix && s->op == '^') {
        nextToken(s);
        ret = counted(s, newCall(kPure2, fp(fnPow), ret, signedBase(s)));
    }
    return ret;
}

ExprNode* term(State* s) {
    ExprNode* ret = factor(s);
    while (s->type == TokInfix && (s->op == '*' || s->op == '/' || s->op == '%')) {
        // Saved because parsing the right operand can change s->op: in "2*-3" it is '-' by the
        // time the node is built.
        const char op = s->op;
        nextToken(s);
        const void* f = op == '*' ? fp(opMul) : op == '/' ? fp(opDiv) : fp(opMod);
        ret = counted(s, newCall(kPure2, f, ret, factor(s)));
    }
    return ret;
}

// Looping instead of recursing on the right makes equal operators group from the left: "10-4-3" is
// 3, not 9.
ExprNode* expression(State* s) {
    ExprNode* ret = term(s);
    while (s->type == TokInfix && (s->op == '+' || s->op == '-')) {
        const char op = s->op;
        nextToken(s);
        ret = counted(s, newCall(kPure2, op == '+' ? fp(opAdd) : fp(opSub), ret, term(s)));
    }
    return ret;
}

// Both sides of a comma are evaluated and the last one is the result, so the formula "1,2" gives
// 2.
ExprNode* list(State* s) {
    ExprNode* ret = expression(s);
    while (s->type == TokSep) {
        nextToken(s);
        ret = counted(s, newCall(kPure2, fp(opComma), ret, expression(s)));
    }
    return ret;
}

void print(const ExprNode* n, int depth) {
    std::printf("%*s", depth, "");
    if (n->kind == EXPR_CONSTANT) {
        std::printf("%f\n", n->value);
    } else if (n->kind == EXPR_VARIABLE) {
        std::printf("bound %p\n", static_cast<const void*>(n->bound));
    } else {
        const int k = arity(n->kind);
        std::printf("f%d", k);
        // Prints the addresses of the arguments, then the arguments themselves one space deeper. A
        // closure's context is left out, as arity does not count it.
        for (int i = 0; i < k; ++i) std::printf(" %p", static_cast<const void*>(n->parameters()[i]));
        std::printf("\n");
        for (int i = 0; i < k; ++i) print(n->parameters()[i], depth + 1);
    }
}

}  // namespace

ExprNode* exprCompile(const char* text, const ExprVariable* variables, int count, int* error) {
    State s{};
    // Null text is treated as empty, and an empty formula is a syntax error.
    s.start = s.next = text ? text : "";
    s.vars = variables;
    s.count = count;
    // Every parser level expects the current token to be loaded already, so the first one is read
    // before list starts.
    nextToken(&s);
    ExprNode* root = list(&s);
    // The parser stops at the first token it cannot use, so leftover text is an error as well: "2
    // 3" ends on the second number and reports 3.
    if (s.type != TokEnd) {
        exprFree(root);
        if (error) {
            int pos = static_cast<int>(s.next - s.start);
            *error = pos == 0 ? 1 : pos;
        }
        return nullptr;
    }
    // Done only for a complete tree, in which every argument slot holds a node; fold follows the
    // slots without testing for null.
    fold(root);
    if (error) *error = 0;
    return root;
}

double exprEvaluate(const ExprNode* tree) { return evaluate(tree); }

// Recurses through freeArgs. A folded call is by now a constant, so its already freed arguments
// are not visited again.
void exprFree(ExprNode* tree) {
    if (!tree) return;
    if (isFunction(tree->kind) || isClosure(tree->kind)) freeArgs(tree);
    std::free(tree);
}

// Only numbers and built-in names can be used here. A NaN result with *error at 0 comes from the
// formula itself, as with "0/0"; a syntax error leaves *error at 1 or more.
double exprInterpret(const char* text, int* error) {
    ExprNode* n = exprCompile(text, nullptr, 0, error);
    if (!n) return kNaN;
    double v = exprEvaluate(n);
    exprFree(n);
    return v;
}

void exprPrint(const ExprNode* tree) {
    if (tree) print(tree, 0);
}

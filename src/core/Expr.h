#pragma once
// Formula compiler and evaluator for the overlay positions ("sw/2-100").
// Everything is computed in double precision.

// Kinds of bindings and nodes.
enum : int {
    EXPR_VARIABLE = 0,
    EXPR_CONSTANT = 1,
    EXPR_FUNCTION0 = 8,   // + number of arguments (0..7)
    EXPR_CLOSURE0 = 16,   // + number of arguments; receives the context first
    EXPR_FLAG_PURE = 32,  // same arguments, same result: folded at compile time
};

// One binding supplied by the caller. A variable's address points to a
// double read at every evaluation; a function's address is the function.
struct ExprVariable {
    const char* name;
    const void* address;
    int kind;
    void* context;
};

// One node of a compiled tree; argument pointers follow it in the same block
// (and a closure's context after them).
struct ExprNode {
    int kind;
    union {
        double value;
        const double* bound;
        const void* function;
    };
    ExprNode** parameters() { return reinterpret_cast<ExprNode**>(this + 1); }
    ExprNode* const* parameters() const { return reinterpret_cast<ExprNode* const*>(this + 1); }
};

// Compiles `text`. On success returns the tree and sets *error to 0; on a
// syntax error returns null and sets *error to the byte offset (>= 1) where
// parsing stopped. `variables` and `error` may be null.
ExprNode* exprCompile(const char* text, const ExprVariable* variables, int count, int* error);
// NaN for a null tree.
double exprEvaluate(const ExprNode* tree);
// Frees a whole tree; null is ignored.
void exprFree(ExprNode* tree);
// Compiles without bindings, evaluates and frees; NaN when it does not compile.
double exprInterpret(const char* text, int* error);
// Indented dump of the tree to standard output.
void exprPrint(const ExprNode* tree);

// Formula compiler on arbitrary text: it either fails with a position inside
// the text or gives a tree that evaluates and frees cleanly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Expr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    double sw = 1920, sh = 1080;
    const ExprVariable vars[] = {{"sw", &sw, EXPR_VARIABLE, nullptr}, {"sh", &sh, EXPR_VARIABLE, nullptr}};
    int error = -1;
    ExprNode* tree = exprCompile(text.c_str(), vars, 2, &error);
    if (!tree) {
        int length = static_cast<int>(std::char_traits<char>::length(text.c_str()));
        if (error < 1 || error > (length > 0 ? length : 1)) std::abort();
        return 0;
    }
    if (error != 0) std::abort();
    exprEvaluate(tree);
    sw = 2560;
    exprEvaluate(tree);
    exprFree(tree);
    return 0;
}

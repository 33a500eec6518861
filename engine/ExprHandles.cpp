// Expressions over the current row of a table.
#include "engine/Handles.h"

#include <memory>

using namespace engine::detail;
using engine::FieldDesc;
using engine::MemoFile;

namespace {

// Evaluates on the table's current record. Any negative kExprErr code is dropped: e4expr is
// reported through err on the table, and err's result is returned.
int evalExpr(EXPR4* e, engine::Value* v) {
    int rc = e->expr->evaluate(recordBytes(e->data), evalContext(e->data), v);
    if (rc < 0) return err(e->data, e4expr);
    return 0;
}

}  // namespace

namespace engine::detail {

// Captures the table's memo file as it is at this call. Without one, reading a memo field fails,
// so evaluation ends with kExprErrMemo.
engine::EvalContext evalContext(DATA4* d) {
    engine::EvalContext ctx;
    ctx.recno = static_cast<std::uint32_t>(d->recNo);
    ctx.recCount = d->hdr.recordCount;
    MemoFile* memo = d->memo.get();
    ctx.memo = [memo](const FieldDesc& field, const char* record, std::string* text) {
        if (!memo) return false;
        return memo->read(memoBlock(record + field.offset), *text) == 0;
    };
    return ctx;
}

}  // namespace engine::detail

// The parse error code is not passed on: every parse failure reports e4expr.
EXPR4* expr4parseLow(DATA4* d, const char* source, TAG4* /*tag*/) {
    if (!d || !source) return nullptr;
    int perr = 0;
    auto e = engine::Expr::parse(d->hdr.layout, source, &perr);
    if (!e) {
        err(d, e4expr);
        return nullptr;
    }
    auto* x = new EXPR4();
    x->data = d;
    x->expr = std::move(e);
    return x;
}

void expr4free(EXPR4* e) { delete e; }
void expr4freeCB(EXPR4* e) { delete e; }
const char* expr4source(EXPR4* e) { return e ? e->expr->source().c_str() : ""; }
int expr4type(EXPR4* e) { return e ? e->expr->type() : e4parm; }
int expr4len(EXPR4* e) { return e ? static_cast<int>(e->expr->length()) : e4parm; }
DATA4* expr4data(EXPR4* e) { return e ? e->data : nullptr; }

// The text lives in e->result, so *result stays valid until the next call on e. Numbers use the
// expression's decimals, and logicals give "T" or "F".
int expr4vary(EXPR4* e, char** result) {
    if (!e) return e4parm;
    engine::Value v;
    int rc = evalExpr(e, &v);
    if (rc < 0) return rc;
    switch (v.type) {
        case 'N':
            e->result = formatNumber(v.num, static_cast<int>(e->expr->decimals()));
            break;
        case 'L':
            e->result.assign(1, v.log ? 'T' : 'F');
            break;
        default:
            e->result = v.str;
            break;
    }
    if (result) *result = e->result.data();
    return static_cast<int>(e->result.size());
}

// Every failure gives 0. A date gives its Julian day; text is trimmed, then parsed, and gives 0
// when it is not a number.
double expr4double(EXPR4* e) {
    if (!e) return 0;
    engine::Value v;
    if (evalExpr(e, &v) < 0) return 0;
    if (v.type == 'N' || v.type == 'D') return v.num;
    if (v.type == 'L') return v.log ? 1 : 0;
    double out = 0;
    return parseNumber(trimmed(v.str.data(), v.str.size()), out) ? out : 0;
}

// Gives 1 or 0 for a logical; any other result type is an e4expr error.
int expr4true(EXPR4* e) {
    if (!e) return e4parm;
    engine::Value v;
    int rc = evalExpr(e, &v);
    if (rc < 0) return rc;
    if (v.type != 'L') return err(e->data, e4expr);
    return v.log ? 1 : 0;
}

void u4freeDefault(void* p) { delete static_cast<EXPR4*>(p); }

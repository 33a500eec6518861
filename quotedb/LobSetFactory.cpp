// The factory of the table sets - each line of business's, and the submissions and quote
// details sets every line shares - lives apart from the quote database, so that the quote
// database does not include the sets that are built on it.
#include <string>

#include "quotedb/AutoDB.h"
#include "quotedb/Dfdb.h"
#include "quotedb/Homedb.h"
#include "quotedb/QuoteDetailsDB.h"
#include "quotedb/Quotedbo.h"
#include "quotedb/SubmissionsDB.h"
#include "quotedb/UmbDB.h"

std::unique_ptr<TLOBSpecificQuoteDB> CreateSpecificDBObject(int LOBType, TCBDatabase* DB, const std::string& QuotePath,
                                                            const std::string& DataPath) {
    switch (LOBType) {
        case rtHomeowners:
            return std::make_unique<THomeQuoteDB>(DB, QuotePath, DataPath);
        case rtPersonalAuto:
            return std::make_unique<TAutoQuoteDB>(DB, QuotePath, DataPath);
        case rtDwellingFire:
            return std::make_unique<TDwellingFireQuoteDB>(DB, QuotePath, DataPath);
        case rtPLUmbrella:
            return std::make_unique<TUmbrellaQuoteDB>(DB, QuotePath, DataPath);
        case rtNone:
            return nullptr;
        default:
            throw EQuoteDBError("Unknown rate type on CreateSpecificDBObject. (Type: " + std::to_string(LOBType) + ")");
    }
}

std::unique_ptr<TLOBSpecificQuoteDB> CreateSubmissionsDBObject(TCBDatabase* DB, const std::string& QuotePath,
                                                               const std::string& DataPath) {
    return std::make_unique<TSubmissionsQuoteDB>(DB, QuotePath, DataPath);
}

std::unique_ptr<TLOBSpecificQuoteDB> CreateQuoteDetailsDBObject(TCBDatabase* DB, const std::string& QuotePath,
                                                                const std::string& DataPath) {
    return std::make_unique<TQuoteItemsQuoteDB>(DB, QuotePath, DataPath);
}

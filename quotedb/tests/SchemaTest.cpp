/*
 * Checks the static schema catalog against dBASE-style limits. Table, field and tag names must be
 * unique when compared in upper case, and each field's width must suit its type. Every tag may
 * name only required, non-memo fields, and its key must have a length from 0 to 100. Two helpers
 * parse tag expressions: ExpressionFields collects the field names, and KeyLength adds up the
 * width of a character key. Further tests pin the id columns, the seek key widths, the SSN column
 * width and case-insensitive lookup by file name.
 */
#include "quotedb/Schema.h"

#include <cctype>
#include <set>

#include <gtest/gtest.h>

#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"
#include "quotedb/tests/RecordsTestSupport.h"

namespace {

// Identifiers of a key expression that are not function names (followed by "(").
std::vector<std::string> ExpressionFields(const std::string& Expression) {
    std::vector<std::string> names;
    size_t i = 0;
    while (i < Expression.size()) {
        // An identifier starts with a letter and goes on with letters, digits or '_'. Digits
        // standing alone, such as the 10 in "STR(QuoteID,10)", are skipped, so that expression
        // yields only QuoteID.
        if (std::isalpha(static_cast<unsigned char>(Expression[i]))) {
            size_t start = i;
            while (i < Expression.size() &&
                   (std::isalnum(static_cast<unsigned char>(Expression[i])) || Expression[i] == '_'))
                ++i;
            // Spaces after the identifier are skipped, so "UPPER (Name)" still counts as a
            // function call.
            size_t next = i;
            while (next < Expression.size() && Expression[next] == ' ') ++next;
            if (next >= Expression.size() || Expression[next] != '(')
                names.push_back(Expression.substr(start, i - start));
        } else {
            ++i;
        }
    }
    return names;
}

// Length of a character key built from fields, STR(field,n) and UPPER(field) joined by
// "+"; 0 for a key on one bare numeric or date field.
int KeyLength(const TSchemaTable& Table, const std::string& Expression) {
    std::vector<std::string> terms;
    SplitByDelimiter(Expression, "+", &terms);
    int length = 0;
    for (std::string term : terms) {
        term = Trim(term);
        std::string upper = UpperCase(term);
        if (upper.rfind("STR(", 0) == 0) {
            // std::stoi stops at the closing ')', so "STR(QuoteID,10)" adds 10.
            length += std::stoi(term.substr(term.find(',') + 1));
        } else {
            // Drops the 6 characters of "UPPER(" and the trailing ')'. For example, with a
            // character field Name of width 30, "STR(QuoteID,10)+UPPER(Name)" gives 10 + 30 = 40.
            if (upper.rfind("UPPER(", 0) == 0) term = term.substr(6, term.size() - 7);
            const TSchemaField* field = FindSchemaField(Table, term);
            // -1 for an unknown field fails the catalog test's non-negative check.
            if (field == nullptr) return -1;
            // A lone numeric or date field is a valid key with no character length, so 0. The same
            // field inside a sum cannot be measured, so -1.
            if (field->Type != 'C') return terms.size() == 1 ? 0 : -1;
            length += field->Width;
        }
    }
    return length;
}

TEST(Schema, CatalogIsConsistent) {
    std::set<std::string> tableNames;
    for (const auto& table : SchemaCatalog()) {
        SCOPED_TRACE(table.FileName);
        // insert reports false on a repeat, and names are upper-cased first, so two names that
        // differ only in case also fail.
        EXPECT_TRUE(tableNames.insert(UpperCase(table.FileName)).second) << "table listed twice";
        // Exactly the tables kept in the line folder list lines.
        EXPECT_EQ(table.Folder == TSchemaFolder::LobFolder, !table.Lines.Empty());
        EXPECT_GT(std::string(table.DisplayName).size(), 0u);

        ASSERT_FALSE(table.Fields.empty());
        EXPECT_LE(table.Fields.size(), 255u);
        EXPECT_LE(SchemaRecordLength(table), 4000);  // dBASE IV record limit
        std::set<std::string> fieldNames;
        for (const auto& field : table.Fields) {
            std::string name = field.Name;
            SCOPED_TRACE(name);
            EXPECT_TRUE(fieldNames.insert(UpperCase(name)).second) << "field listed twice";
            // Field names hold 1 to 10 characters, begin with a letter and continue with letters,
            // digits or '_'.
            EXPECT_GE(name.size(), 1u);
            EXPECT_LE(name.size(), 10u);
            EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(name[0])));
            for (char ch : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
            switch (field.Type) {
                case 'C':
                    EXPECT_TRUE(field.Width >= 1 && field.Width <= 254 && field.Decimals == 0);
                    break;
                case 'N':
                    EXPECT_TRUE(field.Width >= 1 && field.Width <= 20);
                    // A numeric field with decimals needs room for the point and at least one
                    // digit before it: width 6 with 2 decimals passes, width 3 with 2 fails.
                    EXPECT_TRUE(field.Decimals == 0 || field.Decimals + 2 <= field.Width);
                    break;
                case 'D':
                    EXPECT_EQ(field.Width, 8);
                    break;
                case 'L':
                    EXPECT_EQ(field.Width, 1);
                    break;
                case 'M':
                    EXPECT_EQ(field.Width, 10);
                    break;
                default:
                    ADD_FAILURE() << "type " << field.Type;
            }
        }

        std::set<std::string> tagNames;
        for (const auto& tag : table.Tags) {
            SCOPED_TRACE(tag.Name);
            EXPECT_LE(std::string(tag.Name).size(), 10u);
            EXPECT_TRUE(tagNames.insert(UpperCase(tag.Name)).second) << "tag listed twice";
            std::vector<std::string> used = ExpressionFields(tag.Expression);
            // Fields named in the tag's filter are checked alongside those in its key.
            for (const auto& more : ExpressionFields(tag.Filter)) used.push_back(more);
            EXPECT_FALSE(used.empty());
            for (const auto& name : used) {
                const TSchemaField* field = FindSchemaField(table, name);
                ASSERT_NE(field, nullptr) << "tag names unknown field " << name;
                // Every copy of the table has the columns its tags need.
                EXPECT_FALSE(field->Optional) << name;
                // Memo fields cannot appear in a key or a filter.
                EXPECT_NE(field->Type, 'M') << name;
            }
            // Negative results from KeyLength, meaning an unknown field or a mixed numeric key,
            // fail here.
            int keyLength = KeyLength(table, tag.Expression);
            EXPECT_GE(keyLength, 0) << tag.Expression;
            EXPECT_LE(keyLength, 100) << tag.Expression;
        }
    }
}

TEST(Schema, IdColumnsAreNumericWidthTen) {
    const std::pair<const char*, const char*> idColumns[] = {
        {"Quote.DBF", "QuoteID"}, {"Quote.DBF", "CustID"},    {"Quote.DBF", "ParentID"},  {"Client.DBF", "ClientID"},
        {"QtAttach.DBF", "Key"},  {"QtAttach.DBF", "LinkID"}, {"HomeGen.DBF", "QuoteID"}, {"CUSTHOEN.DBF", "Cust_Num"},
        {"Profile.dbf", "KEY"},   {"UmbStore.dbf", "QuoteID"}};
    for (auto [table, column] : idColumns) {
        const TSchemaTable* t = FindSchemaTable(table);
        ASSERT_NE(t, nullptr) << table;
        const TSchemaField* f = FindSchemaField(*t, column);
        ASSERT_NE(f, nullptr) << table << "." << column;
        EXPECT_EQ(f->Type, 'N') << table << "." << column;
        EXPECT_EQ(f->Width, 10) << table << "." << column;
        EXPECT_EQ(f->Decimals, 0) << table << "." << column;
    }
    // Every saved list carries its list id, row key and the two tags over them.
    for (const auto& table : SchemaCatalog()) {
        // The tag name is compared case-sensitively here, unlike the case-insensitive name checks
        // elsewhere.
        bool savedList = false;
        for (const auto& tag : table.Tags) savedList |= std::string(tag.Name) == "IDTAG";
        if (!savedList) continue;
        for (const char* column : {"ID", "KEY"}) {
            const TSchemaField* f = FindSchemaField(table, column);
            ASSERT_NE(f, nullptr) << table.FileName << "." << column;
            // Only the type of ID and KEY is checked, not their width.
            EXPECT_EQ(f->Type, 'N');
        }
    }
}

TEST(Schema, SeekFormsMatchKeyWidths) {
    // Character keys sought as fixed-width pieces: quote id 10 + plan id 6 for the loss
    // costs; 10 + 2 (+ 6 + 6 + 3) for the umbrella records; 10 + 5 for attachments.
    const struct {
        const char* Table;
        const char* Tag;
        int Length;
    } cases[] = {{"LCOnFly.dbf", "ID_TAG", 16},    {"UmbStore.dbf", "Find_Type", 12}, {"UmbStore.dbf", "Find_Full", 27},
                 {"QtAttach.DBF", "LinkType", 15}, {"Client.DBF", "LASTIDX", 40},     {"Quote.DBF", "QUOTEID", 0}};
    for (const auto& tc : cases) {
        const TSchemaTable* t = FindSchemaTable(tc.Table);
        ASSERT_NE(t, nullptr);
        const TSchemaTag* tag = nullptr;
        for (const auto& candidate : t->Tags)
            if (SameText(candidate.Name, tc.Tag)) tag = &candidate;
        ASSERT_NE(tag, nullptr) << tc.Table << " " << tc.Tag;
        EXPECT_EQ(KeyLength(*t, tag->Expression), tc.Length) << tc.Table << " " << tc.Tag;
    }
}

TEST(Schema, SSNColumnsHoldTheEncipheredForm) {
    TTempFolder temp;
    // Points the cipher at the test's temporary folder, where it keeps its key file.
    SetCryptogramKeyFolder(temp.Path());
    size_t stored = 0;
    // Keeps the longest result of 20 encipherings, so a length that varies between calls is still
    // covered.
    for (int i = 0; i < 20; ++i) stored = std::max(stored, ScrambleText("123-45-6789").size());
    int columns = 0;
    for (const auto& table : SchemaCatalog())
        for (const auto& field : table.Fields)
            if (SameText(field.Name, "SSN") || SameText(field.Name, "CONT2SSN")) {
                ++columns;
                EXPECT_EQ(field.Type, 'C');
                EXPECT_EQ(field.Width, 80) << table.FileName << "." << field.Name;
                EXPECT_GE(field.Width, stored) << table.FileName << "." << field.Name;
            }
    EXPECT_EQ(columns, 3);  // the client's two and the driver's
}

// Maintenance looks tables up by the file name it finds on disk, in whatever case.
TEST(Schema, TablesAreFoundByFileNameInAnyCase) {
    for (const auto& table : SchemaCatalog()) {
        // Pointer equality means the lookup returns the catalog entry itself, whatever the case of
        // the name.
        EXPECT_EQ(FindSchemaTable(UpperCase(table.FileName)), &table);
        EXPECT_EQ(FindSchemaTable(LowerCase(table.FileName)), &table);
    }
    EXPECT_EQ(FindSchemaTable("Nothing.dbf"), nullptr);
    // A name without its extension is not matched, so lookup does not add one.
    EXPECT_EQ(FindSchemaTable("Quote"), nullptr);
}

}  // namespace

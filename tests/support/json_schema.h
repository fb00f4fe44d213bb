// A JSON Schema of the project's docs/ folder (draft 7), and what a document breaks of it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

namespace pqtest {

class JsonSchema {
public:
    // The schema docs/`name` of the source tree.
    explicit JsonSchema(const std::string& name) {
        std::ifstream in(std::filesystem::path(PQ_SOURCE_DIR) / "docs" / name);
        const nlohmann::json document = nlohmann::json::parse(in);
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        parser.populateSchema(valijson::adapters::NlohmannJsonAdapter(document), schema_);
    }
    JsonSchema(const JsonSchema&) = delete;
    JsonSchema& operator=(const JsonSchema&) = delete;

    // Empty when `document` follows the schema, else the first complaint ("where: what").
    std::string complaint(const nlohmann::json& document) const {
        valijson::Validator validator;
        valijson::ValidationResults results;
        if (validator.validate(schema_, valijson::adapters::NlohmannJsonAdapter(document), &results))
            return {};
        valijson::ValidationResults::Error error;
        results.popError(error);
        std::string where;
        for (const std::string& part : error.context)
            where += part;
        return where + ": " + error.description;
    }

private:
    valijson::Schema schema_;
};

} // namespace pqtest

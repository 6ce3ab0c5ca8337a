/*
 * Holds what the workflows share: the check for empty required entries, step numbering, the answer
 * for steps without a request, and the JSON form of a step.
 */
#include "workflows/workflow.hpp"

#include "text/trim.hpp"
#include "workflows/catalogue.hpp"

namespace workflows {

std::vector<std::string> Workflow::problems(const model::RunConfig& config) const {
    std::vector<std::string> found;
    // White space alone counts as empty. Messages follow the order of the required list: with both
    // blank, client credentials reports token_endpoint before client_id.
    for (auto name : required())
        if (text::is_blank(setting(config, name))) found.push_back(std::string(name) + " is empty");
    return found;
}

// Numbers start at 1, so 0 cannot be mistaken for a real step.
std::uint32_t step_number(const model::Run& run, model::StepKey key) {
    for (std::size_t i = 0; i < run.steps.size(); ++i)
        if (run.steps[i].key == key) return static_cast<std::uint32_t>(i + 1);
    return 0;
}

model::StepRequest sends_no_request(model::StepKey key) {
    return model::StepRequest::blocked("step \"" + std::string(model::name_of(key)) + "\" sends no request of its own");
}

}  // namespace workflows

void json::Codec<workflows::StepSpec>::write(Writer& writer, const workflows::StepSpec& step) {
    writer.begin_object();
    writer.key("key");
    Codec<model::StepKey>::write(writer, step.key);
    writer.key("title");
    writer.string(step.title);
    writer.key("optional");
    writer.boolean(step.optional);
    writer.key("kind");
    Codec<workflows::StepKind>::write(writer, step.kind);
    writer.end_object();
}

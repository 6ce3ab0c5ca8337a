/*
 * Picks the events to store out of a Done, masking cookies in place, so the returned pointer is
 * valid only while that Done lives unchanged.
 */
#include "steps/step_events.hpp"

#include "mask/mask.hpp"

namespace steps {

const std::vector<nlohmann::json>* events_to_store(Done& done, bool keep_cookie_values) {
    auto* browsed = std::get_if<Done::Browse>(&done.value);
    if (!browsed || !browsed->outcome) return nullptr;
    auto& events = browsed->outcome.value().events;
    if (!keep_cookie_values)
        for (auto& event : events) event = mask::mask_event_cookies(event);
    return &events;
}

}  // namespace steps

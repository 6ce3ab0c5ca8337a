/*
 * Finds a command by name and runs it in place or spawns it as a task. Either way the responder
 * sits in an AnswerOnce, which moves along with the call and answers from its destructor if nobody
 * else did.
 */
#include "commands/dispatcher.hpp"

#include <exception>
#include <memory>
#include <utility>

#include <boost/asio/co_spawn.hpp>

#include "commands/registry.hpp"

namespace commands {

namespace {

// Answers at most once; if the call is dropped unanswered (a task destroyed
// before it finished), it answers "failed" as it goes.
class AnswerOnce {
public:
    AnswerOnce(std::string_view name, Responder respond) : name_(name), respond_(std::move(respond)) {}
    // A moved-from std::function is not guaranteed to be empty; the exchange makes it so, and the
    // source's destructor stays silent.
    AnswerOnce(AnswerOnce&& other) noexcept : name_(other.name_), respond_(std::exchange(other.respond_, nullptr)) {}
    AnswerOnce(const AnswerOnce&) = delete;
    AnswerOnce& operator=(const AnswerOnce&) = delete;
    AnswerOnce& operator=(AnswerOnce&&) = delete;
    ~AnswerOnce() {
        if (respond_) {
            // An exception leaving a destructor would end the program, so a throwing responder is
            // swallowed here.
            try {
                send(Answer::failure(error::AppError::failed(std::string(name_) + " ended without an answer")));
            } catch (...) {}
        }
    }

    void send(Answer answer) {
        // Emptied before the call, so a second send or the destructor finds nothing to call, even
        // if the responder throws.
        if (auto respond = std::exchange(respond_, nullptr)) respond(std::move(answer));
    }

private:
    std::string_view name_;
    Responder respond_;
};

}  // namespace

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool Dispatcher::invoke(std::string_view name, nlohmann::json args, Responder respond) {
    const Command* command = find(name);
    if (!command) return false;
    // Takes the command's own name, since the caller's view may be gone by the time a task ends.
    AnswerOnce once(command->name, std::move(respond));
    if (command->runs == Runs::MainThread) {
        Answer answer = command->run(context_, args);
        // Wiped before the answer goes out, so the responder runs when the argument texts are
        // already overwritten.
        wipe_texts(args);
        once.send(std::move(answer));
        return true;
    }
    boost::asio::co_spawn(
        tasks_, command->start(context_, std::move(args)),
        [once = std::move(once), name = command->name](std::exception_ptr fault, Answer answer) mutable {
            if (fault) answer = Answer::failure(internal_fault(name, fault));
            once.send(std::move(answer));
        });
    return true;
}

}  // namespace commands

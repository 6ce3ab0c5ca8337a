#pragma once
// The page's side of the command bridge. A script injected before the page's
// own defines `window.quorvelle.invoke(cmd, args)`: it posts one request line
// of the headless driver's form to the script message handler and returns a
// promise that settles once with the answer, resolved with the result or
// rejected with the failure exactly as the command gave it. `answerText`
// resolves with the answer line itself, for a page that must read some of
// it without the rounding of `JSON.parse` (integers beyond 2^53).

#include <string_view>

namespace app {

inline constexpr std::string_view bridge_handler = "quorvelle";

inline constexpr std::string_view bridge_script = R"js((() => {
  let next = 0;
  const post = (line) => window.webkit.messageHandlers.quorvelle.postMessage(line);
  const answerText = (cmd, args) => post(JSON.stringify({ id: next++, cmd, args: args ?? {} }));
  const invoke = (cmd, args) =>
    answerText(cmd, args).then((line) => {
      const answer = JSON.parse(line);
      if ('err' in answer) throw answer.err;
      return answer.ok;
    });
  Object.defineProperty(window, 'quorvelle', { value: Object.freeze({ invoke, answerText }) });
})();)js";

}  // namespace app

// quorvelle: the desktop program. The entry point only calls `run`.

#include "app/run.hpp"

int main() { return app::run(); }

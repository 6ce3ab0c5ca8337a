// quorvelle: the desktop program. The entry point only calls `run`.

#include "app/run.hpp"

int main(int argc, char** argv) { return app::run(argc, argv); }

#include "run.h"

int main(int argc, char** argv) { return clipcomb::Run(argc, argv); }

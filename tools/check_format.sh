#!/usr/bin/env bash
# check_format.sh: fails, naming them, when C++ sources of the tree (src/,
# tests/, bench/, tools/, fuzz/) differ from what clang-format makes of them
# with .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src tests bench tools fuzz -name '*.cc' -o -name '*.h' | sort)
clang-format --dry-run --Werror "${files[@]}"
echo "clang-format: ${#files[@]} files as .clang-format has them"

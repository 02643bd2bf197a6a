#!/usr/bin/env bash
# Checks that the C++ lines this branch changed are formatted as .clang-format
# says. The base is where the branch left main (origin/main or main); on main
# itself, or in a clone that has no main, it is the commit before HEAD, so
# the last commit is checked. With no earlier commit (a shallow clone of one
# commit) there is nothing to compare with and nothing is checked.
# Prints the needed changes and fails when there are any; to apply them:
#   git clang-format <base>
set -euo pipefail
cd "$(dirname "$0")/.."

tool=$(command -v git-clang-format-14 || command -v git-clang-format || true)
binary=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z "$tool" || -z "$binary" ]]; then
  echo "format check: git-clang-format is not installed" >&2
  exit 1
fi

head=$(git rev-parse HEAD)
base=""
for ref in origin/main main; do
  if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
    base=$(git merge-base HEAD "$ref" || true)
    break
  fi
done
if [[ -z "$base" || "$base" == "$head" ]]; then
  base=$(git rev-parse -q --verify "HEAD~1^{commit}" || true)
fi
if [[ -z "$base" ]]; then
  echo "format check: no earlier commit to compare with; nothing checked"
  exit 0
fi

changes=$("$tool" --binary "$binary" --diff "$base" "$head" -- '*.cpp' '*.h' 2>&1 || true)
if grep -q '^diff --git' <<<"$changes"; then
  echo "format check: lines changed since $(git rev-parse --short "$base") are not formatted:" >&2
  echo "$changes" >&2
  exit 1
fi
echo "format check: lines changed since $(git rev-parse --short "$base") are formatted"

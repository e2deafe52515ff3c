// Rules for the names that the installer takes from outside (item file names
// and the entries of an archive): what counts as a plain name.
#pragma once

#include <string>
#include <vector>

// A single file or folder name that Windows stores as written and that names
// nothing but a file in its folder: not empty, not "." or "..", no separator,
// ":", control character or one of <>"|?*, not ending in a dot or a blank,
// and no reserved device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9,
// alone or with an extension, in any case).
bool IsPlainName(const std::wstring& name);

// Splits a relative path at "\" and "/" into its names; false when any name
// is not plain (which also refuses rooted, drive, UNC and device paths, empty
// names and "." or ".." steps). A single trailing separator is allowed when
// allowTrailingSeparator is set (a folder entry).
bool SplitPlainPath(const std::wstring& path, bool allowTrailingSeparator, std::vector<std::wstring>& names);

#pragma once
// The one question the controllers beside a run ask of it: is one going?
class QWidget;
class Workspace;

// True, after telling the user, while a run or a split's reading lasts: the file list is
// theirs until they end.
bool refuseWhileRunning(const Workspace& workspace, QWidget* window);

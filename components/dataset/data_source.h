// TDataSource and TDataLink: how controls (a grid) follow a dataset. A data source joins one
// dataset to any number of links and passes the dataset's events on while Enabled; its own
// OnDataChange (row or field changed) and OnStateChange events serve code that watches
// without being a link. A data link sees a window of BufferCount() rows of the dataset's
// row ring, with its ActiveRecord() inside it, and hears: active changed, record changed,
// dataset changed, scrolled by a distance (rows its window moved), layout changed, editing
// changed, and update data (write pending edits now).
//
// To read row i of its window a link calls SetActiveRecord(i), reads fields, and restores
// the previous value (the fields read the dataset's active buffer).
//
// Ownership: links only. A data source unlinks itself from its dataset and its links when
// destroyed, a link from its data source. The dataset's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "components/dataset/data_set.h"

namespace tarnix {

class TDataSource {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return DataSet_; }
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return Enabled_; }
  void SetEnabled(bool value);
  TDataSetState State() const { return DataSet_ && Enabled_ ? DataSet_->State() : dsInactive; }
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  void NotifyLinks(TDataEvent event, std::intptr_t info);
  int MaxBufferCount() const;

  TDataSet* DataSet_ = nullptr;
  bool Enabled_ = true;
  std::vector<TDataLink*> Links_;
  TDataSetState LastState_ = dsInactive;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return DataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const { return DataSource_ ? DataSource_->DataSet() : nullptr; }
  // The dataset is open and the source enabled.
  bool Active() const { return Active_; }
  bool Editing() const { return Editing_; }
  int BufferCount() const { return BufferCount_; }
  void SetBufferCount(int count);
  // Rows of the window that hold data (at most BufferCount()).
  int RecordCount() const;
  // The current row's place in the window, 0-based.
  int ActiveRecord() const;
  void SetActiveRecord(int index);
  // Asks the dataset to edit its current row; false when it cannot.
  bool Edit();
  bool ReadOnly = false;

 protected:
  virtual void ActiveChanged() {}
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, std::intptr_t info);
  void UpdateState();
  // Keeps the dataset's active row inside the window after the rows shifted by shift.
  int UpdateRange(int shift);

  TDataSource* DataSource_ = nullptr;
  bool Active_ = false;
  bool Editing_ = false;
  int BufferCount_ = 1;
  int FirstRecord_ = 0;
};

}  // namespace tarnix

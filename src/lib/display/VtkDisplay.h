/*
 * Gives Qt code a VTK scene in which objects are added, restyled, moved and removed by name. The
 * per-actor setters look a name up through findActor in one name-to-actor map, and the
 * bounding-box code walks the same map to aim the camera. Display modes are bit masks: an actor
 * counts as drawn when it is visible and its own mask shares a bit with displayMode. The edge and
 * projection setters store their value first, touch the render window only if it can be used, and
 * then emit their change signal, so settings made before a window exists are kept.
 */
#ifndef MORVA_DISPLAY_VTKDISPLAY_H
#define MORVA_DISPLAY_VTKDISPLAY_H

#include <map>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <vtkSmartPointer.h>

#include "display/DisplayMode.h"
#include "display/QVTKFrameBufferObjectItem.h"
#include "display/VtkDisplayHighlighters.h"

template <typename T>
class QFutureWatcher;
class QFutureWatcherBase;
class vtkAxesActor;
class vtkCamera;
class vtkDataSet;
class vtkEventQtSlotConnect;
class vtkLookupTable;
class vtkObject;
class vtkPlane;
class vtkPointSet;

namespace morva {
namespace korpo {
class FEModelVTK;
class vtkSelectionTools;
} // namespace korpo

class VtkDisplayActor;
class vtkInternalOpenGLRenderWindow;

// Names of objects, data arrays and mouse bindings of the view.
extern const std::string full_mesh_landmark_points;
extern const std::string full_mesh_landmark_positions;
extern const std::string elemColorIndex;
extern const std::string morva_cur_selection_box;
extern const std::string LMB, LMBD, MMB, MMBD, MW, RMB, RMBD;

// The 3D view's scene manager: every shown object is a named actor; display-mode masks decide
// what the main renderer draws and what the pickable renderer holds. Background tasks may
// change the actors only while rendering is blocked.
class VtkDisplay : public QObject {
    Q_OBJECT
    Q_PROPERTY(morva::QVTKFrameBufferObjectItem* frameBuffer READ getFrameBuffer WRITE setFrameBuffer NOTIFY
                   frameBufferChanged)
    Q_PROPERTY(bool optionVisualizeBoxes READ optionVisualizeBoxes WRITE setOptionVisualizeBoxes NOTIFY
                   optionVisualizeBoxesChanged)
    Q_PROPERTY(bool useParallelProjection READ GetUseParallelProjection WRITE SetUseParallelProjection NOTIFY
                   useParallelProjectionChanged)
    Q_PROPERTY(bool renderEdges READ GetRenderEdges WRITE SetRenderEdges NOTIFY renderEdgesChanged)
    Q_PROPERTY(bool renderNormals READ GetRenderNormals WRITE SetRenderNormals NOTIFY renderNormalsChanged)
    Q_PROPERTY(int blankLevel READ GetBlankLevel NOTIFY blankLevelChanged)

public:
    using ActorMap = std::map<std::string, vtkSmartPointer<VtkDisplayActor>>;
    // The order matters: SetFrameVisible looks up only the frame name plus element 0 and reaches
    // the remaining parts from that actor, so element 0 has to stay the suffix of the part that
    // links to the others.
    static const std::string axisPartsNameSuffix[6];

    explicit VtkDisplay(QObject* parent = nullptr);
    ~VtkDisplay() override;

    // Also holds the visualizeBoxes flag behind the optionVisualizeBoxes property, and builds the
    // rectangle that VisualizePlane shows.
    VtkDisplayHighlighters highlighters;
    std::string originalCellIdsArrayName;
    std::string originalPointIdsArrayName;
    double basePointRadius = 0.01;
    double pointRadius = 0.01;
    double pointRadiusDivisor = 10.0;
    double baseNormalLength = 0.04;
    double normalLength = 0.04;

    // --- registry
    void AddActor(vtkSmartPointer<VtkDisplayActor> actor, std::string name, bool persistent, unsigned int displayMode,
                  bool pickable, bool resetCamera);
    // For a single mode. A mask made by or-ing integer bits goes to the unsigned overload, since
    // C++ does not turn an integer into an enum implicitly.
    void AddActor(vtkSmartPointer<VtkDisplayActor> actor, std::string name, bool persistent, DISPLAY_MODE displayMode,
                  bool pickable, bool resetCamera);
    void AddVtkPointSet(vtkPointSet* pointSet, std::string name, bool persistent, unsigned int displayMode,
                        bool pickable, bool resetCamera);
    void AddVtkPointSet(vtkPointSet* pointSet, std::string name, bool persistent, DISPLAY_MODE displayMode,
                        bool pickable, bool resetCamera);
    void AddVtkPointSet(vtkPointSet* pointSet, vtkLookupTable* lut, std::string name, bool persistent,
                        DISPLAY_MODE displayMode, bool pickable, bool resetCamera);
    void AddGroupOfPoints(vtkDataSet* points, std::string name, bool persistent, double radius,
                          std::string maskArrayName, DISPLAY_MODE displayMode, bool pickable, bool resetCamera,
                          korpo::FEModelVTK* feModel = nullptr);
    void AddAxesActor(vtkSmartPointer<vtkAxesActor> axes, std::string name, bool persistent, bool resetCamera);
    // VisualizePlane calls this without first checking that the name exists, so an unknown name
    // has to stay harmless.
    void RemoveActor(const std::string& name, bool removeDependentActors);
    // Literal names would otherwise match both the std::string and the QString form.
    void RemoveActor(const char* name, bool removeDependentActors)
    {
        // The name must not be null, because a std::string cannot be built from a null pointer.
        RemoveActor(std::string(name), removeDependentActors);
    }
    void RemoveAllActors();
    bool HasActor(std::string name) const;
    bool HasFrame(std::string name) const;
    bool IsActorVisible(std::string name) const;
    // Hands out the live map, not a copy. Inserting or erasing through it bypasses AddActor and
    // RemoveActor, and the pointer is valid only as long as this display exists.
    ActorMap* GetDisplayActors() { return &displayActors; }
    vtkSmartPointer<vtkInternalOpenGLRenderWindow> GetRenderWindow() const;
    void UpdateActor(std::string name);

    // --- display modes
    void SetDisplayMode(unsigned int mode);
    void SetDisplayMode(DISPLAY_MODE mode) { SetDisplayMode(static_cast<unsigned int>(mode)); }
    void ActivateDisplayMode(unsigned int bits);
    void ActivateDisplayMode(DISPLAY_MODE bits) { ActivateDisplayMode(static_cast<unsigned int>(bits)); }
    void DeactivateDisplayMode(unsigned int bits);
    void DeactivateDisplayMode(DISPLAY_MODE bits) { DeactivateDisplayMode(static_cast<unsigned int>(bits)); }
    unsigned int GetDisplayMode() const { return displayMode; }
    // The three pickable-mask setters only change the stored value. They neither refresh the view
    // nor emit a signal, so a caller who needs an immediate effect has to trigger it separately.
    void SetPickableDisplayMode(unsigned int mode) { pickableDisplayMode = mode; }
    void ActivatePickableDisplayMode(unsigned int bits) { pickableDisplayMode |= bits; }
    // Clears just the given bits: binary 0111 with bits 0010 becomes 0101. Bits that are already
    // off stay off.
    void DeactivatePickableDisplayMode(unsigned int bits) { pickableDisplayMode &= ~bits; }
    unsigned int GetPickableDisplayMode() const { return pickableDisplayMode; }
    void SetDisplayModeOpacity(unsigned int bits, float opacity);

    // --- per-actor appearance
    void SetActorVisible(const std::string& name, bool visible);
    void SetActorVisible(QString name, bool visible) { SetActorVisible(name.toStdString(), visible); }
    // Spares literals the same overload ambiguity as in RemoveActor; null is not allowed here
    // either.
    void SetActorVisible(const char* name, bool visible) { SetActorVisible(std::string(name), visible); }
    void SetFrameVisible(std::string name, bool visible);
    void SetActorPickable(std::string name, bool pickable);
    void SetActorRotation(std::string name, double x, double y, double z);
    void SetActorScale(std::string name, double x, double y, double z);
    void SetActorTranslation(std::string name, double x, double y, double z);
    void SetActorRotation_qt(QString name, double x, double y, double z);
    void SetActorScale_qt(QString name, double x, double y, double z);
    void SetActorTranslation_qt(QString name, double x, double y, double z);
    void SetObjectColor(std::string name, float r, float g, float b, float a);
    void SetObjectColor(std::string name, unsigned int argb);
    void SetObjectOpacity(std::string name, float opacity);
    float GetObjectOpacity(std::string name) const;
    void SetObjectRadius(std::string name, float radius);
    void SetObjectWidth(std::string name, float width);
    void SetIsCameraInMotion(bool inMotion);
    vtkSmartPointer<vtkCamera> GetCamera() const;

    bool IsRefreshPending() const { return refreshPending; }
    bool IsResetCameraPending() const { return resetCameraPending; }

public slots:
    void Refresh(bool resetCam);
    // Keeps the current camera. Being free of parameters, it can be connected to signals that
    // carry no argument.
    void Refresh() { Refresh(false); }
    void Render();
    void ResetCamera();
    void SetCamera(int axis);
    void initialize();
    QVTKFrameBufferObjectItem* getFrameBuffer() const { return frameBuffer; }
    void setFrameBuffer(QVTKFrameBufferObjectItem* fb);
    void RemoveNonpersistentActors();
    void PickCameraFocus();
    // PickCameraFocus names this slot in a SLOT() string, which Qt matches at run time. A changed
    // parameter list still compiles there, but the connection then fails.
    void UpdateCameraFocus(vtkObject* caller, unsigned long vtkEvent, void* clientData, void* callData);
    bool optionVisualizeBoxes() const { return highlighters.visualizeBoxes; }
    void setOptionVisualizeBoxes(QVariant value);
    bool GetUseParallelProjection() const { return useParallelProjection; }
    bool GetRenderEdges() const { return renderEdges; }
    bool GetRenderNormals() const { return renderNormals; }
    int GetBlankLevel() const { return blankLevel; }
    // The property itself is a bool, which converts to QVariant implicitly when it is written. The
    // value is read back with toBool, so an invalid variant counts as false.
    void SetUseParallelProjection(QVariant value);
    void SetRenderEdges(QVariant value);
    void SetRenderNormals(QVariant value);
    void PrepareRenderBlockingAction(QFutureWatcher<void>& futureWatcher);
    void UnblockRendering();

public:
    Q_INVOKABLE QStringList GetSelectedActorNames() const;
    Q_INVOKABLE void SetBoxesVisible(bool visualize);
    Q_INVOKABLE void VisualizePlane(double planeRefPointX, double planeRefPointY, double planeRefPointZ,
                                    double planeNormalX, double planeNormalY, double planeNormalZ, QString actorName);
    Q_INVOKABLE void RemoveActor(QString name, bool removeDependentActors)
    {
        RemoveActor(name.toStdString(), removeDependentActors);
    }
    // True when at least one of the given bits is on, not only when all are: displayMode 0101 and
    // mode 0110 share bit 0100 and give true. A mode of 0 gives false.
    Q_INVOKABLE bool IsDisplayModeActive(uint mode) const { return (displayMode & mode) != 0; }
    Q_INVOKABLE void UseGlobalClipping(bool on);
    Q_INVOKABLE void SetGlobalClipPlanePosition(double distanceFrom0);
    Q_INVOKABLE void SetGlobalClipPlaneNormal(double nx, double ny, double nz);

signals:
    void frameBufferChanged();
    void optionVisualizeBoxesChanged();
    void useParallelProjectionChanged();
    void renderEdgesChanged();
    void renderNormalsChanged();
    void actorSelectDeselect();
    void displayModeChanged();
    void pickTargetChanged();
    void blankLevelChanged();

protected:
    void setupScene();
    vtkSmartPointer<VtkDisplayActor> renderActorsNormal(vtkSmartPointer<VtkDisplayActor> actor);
    // Returns false and leaves bounds untouched when no drawn actor has usable bounds, so callers
    // must test the result before reading the array.
    bool computeVisiblesBoundingBox(double bounds[6]) const;
    // Returns a borrowed pointer, or null for an unknown name. The map's smart pointer keeps the
    // actor alive, so do not hold the result across a removal.
    VtkDisplayActor* findActor(const std::string& name) const;
    // Resets the main camera to what the current masks draw (computed here, not by the
    // renderer, whose prop list only the render thread changes).
    void resetCameraToDrawn();
    // The camera members dereference the render window and its main renderer without further
    // checks once this returns true, so it must stay false until both exist.
    bool canRender() const;

    QVTKFrameBufferObjectItem* frameBuffer = nullptr;
    unsigned int displayMode = ENTITIES;
    // Starts with every bit on except the highest one.
    unsigned int pickableDisplayMode = 0x7fffffff;
    // One actor per name, held by smart pointer and walked in name order.
    ActorMap displayActors;
    bool resetCameraPending = true;
    bool useParallelProjection = true;
    bool renderEdges = false;
    bool renderNormals = false;
    bool refreshPending = false;
    int blankLevel = 0;
    // Turns VTK events into Qt slot calls. PickCameraFocus uses it without a null check, so it has
    // to exist before the first pick.
    vtkSmartPointer<vtkEventQtSlotConnect> slotConnector;
    // One plane object is shared by the clipped mappers. Moving or turning it therefore changes
    // the clipping of each mapper that holds it, without another call to UseGlobalClipping. The
    // clipping members use it unchecked, so it must be created before them.
    vtkSmartPointer<vtkPlane> globalClipPlane;
    vtkSmartPointer<korpo::vtkSelectionTools> selectionTools;
    // May be null; the appearance setters then still change the actors and skip only the window's
    // part.
    vtkSmartPointer<vtkInternalOpenGLRenderWindow> renderWindow;
    vtkSmartPointer<vtkCamera> camera;
    int selectionTarget = 0;
    // Does not own the watcher. QPointer turns null by itself when the watcher is destroyed, so a
    // finished caller leaves no dangling pointer behind.
    QPointer<QFutureWatcherBase> blockingWatcher;
};

} // namespace morva

#endif
